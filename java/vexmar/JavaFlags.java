package vexmar;

import java.util.regex.Pattern;

/**
 * java.util.regex's flags as the engine's options under {@link OnigSyntaxType#JAVA}, each with the
 * meaning it has in java.util.regex where the engine can express it: see
 * {@link OnigPattern#compile(String, int)}.
 */
final class JavaFlags {
    /** Every flag java.util.regex defines. */
    private static final int ALL = Pattern.UNIX_LINES | Pattern.CASE_INSENSITIVE | Pattern.COMMENTS
            | Pattern.MULTILINE | Pattern.LITERAL | Pattern.DOTALL | Pattern.UNICODE_CASE | Pattern.CANON_EQ
            | Pattern.UNICODE_CHARACTER_CLASS;

    /** java.util.regex's \w, \d, \s, \b and POSIX classes are ASCII unless UNICODE_CHARACTER_CLASS is given. */
    private static final int ASCII_CLASSES = OnigRegex.ONIG_OPTION_WORD_IS_ASCII | OnigRegex.ONIG_OPTION_DIGIT_IS_ASCII
            | OnigRegex.ONIG_OPTION_SPACE_IS_ASCII | OnigRegex.ONIG_OPTION_POSIX_IS_ASCII;

    /**
     * java.util.regex folds one character to one, so {@code ß} does not match {@code ss}: the
     * engine's Unicode folding without its multi-character folds.
     */
    static final int CASE_FOLD = 0;

    private JavaFlags() {
    }

    /**
     * A new record of the syntax the flags compile under, for one pattern to own:
     * {@link OnigSyntaxType#JAVA} with what java.util.regex has and the engine's Java syntax lacks:
     * named groups, {@code (?<name>...)} and {@code \\k<name>}, the line break {@code \\R} and the
     * grapheme cluster {@code \\X}. One per pattern rather than one for
     * the process, so that no record outlives the patterns (nor keeps a class loader alive).
     */
    static OnigSyntaxType newSyntax() {
        OnigSyntaxType record = OnigSyntaxType.JAVA.copy();
        record.onig_set_syntax_op2(record.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP
                | OnigSyntaxType.ONIG_SYN_OP2_ESC_K_NAMED_BACKREF
                | OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_R_GENERAL_NEWLINE
                | OnigSyntaxType.ONIG_SYN_OP2_ESC_X_Y_TEXT_SEGMENT);
        record.fixed = true;
        return record;
    }

    /**
     * @throws IllegalArgumentException for a bit java.util.regex does not define, as it refuses one,
     *         and for CANON_EQ, which the engine cannot express
     */
    static int options(int flags) {
        if ((flags & ~ALL) != 0) {
            throw new IllegalArgumentException("Unknown flag 0x" + Integer.toHexString(flags));
        }
        if ((flags & Pattern.CANON_EQ) != 0) {
            throw new IllegalArgumentException("CANON_EQ is not supported: the engine has no canonical equivalence");
        }
        // Plain groups capture beside named ones, as in java.util.regex.
        int options = OnigRegex.ONIG_OPTION_CAPTURE_GROUP;
        boolean unicodeClasses = (flags & Pattern.UNICODE_CHARACTER_CLASS) != 0;
        if ((flags & Pattern.CASE_INSENSITIVE) != 0) {
            options |= OnigRegex.ONIG_OPTION_IGNORECASE;
        }
        // Also for an inline (?i): java.util.regex folds ASCII letters only unless told otherwise.
        if ((flags & Pattern.UNICODE_CASE) == 0 && !unicodeClasses) {
            options |= OnigRegex.ONIG_OPTION_IGNORECASE_IS_ASCII;
        }
        if (!unicodeClasses) {
            options |= ASCII_CLASSES;
        }
        if ((flags & Pattern.LITERAL) != 0) {
            // Metacharacters, and so the flags that give them meaning, are moot in a literal.
            return options;
        }
        if ((flags & Pattern.MULTILINE) != 0) {
            // The Java syntax makes ^ and $ anchors of the whole text; this clears that.
            options |= OnigRegex.ONIG_OPTION_NEGATE_SINGLE_LINE;
        }
        if ((flags & Pattern.DOTALL) != 0) {
            options |= OnigRegex.ONIG_OPTION_MULTILINE;
        }
        if ((flags & Pattern.COMMENTS) != 0) {
            options |= OnigRegex.ONIG_OPTION_EXTEND;
        }
        // UNIX_LINES needs nothing: to the engine only \n ends a line.
        return options;
    }

    /**
     * The text to compile under {@link #newSyntax()} for {@code regex}: itself, or under LITERAL a pattern
     * matching it literally, with its escapes read as under {@link OnigSyntaxType#JAVA}.
     */
    static String source(String regex, int flags, int options) {
        if (regex == null) {
            throw new NullPointerException("regex");
        }
        String text = (flags & Pattern.LITERAL) != 0 ? OnigPattern.quote(regex, OnigSyntaxType.JAVA) : regex;
        return PatternReader.rewrite(text, options, OnigSyntaxType.JAVA);
    }
}
