package vexmar;

import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ASTERISK_CALLOUT_NAME;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_Q_QUOTE;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_INEFFECTIVE_ESCAPE;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_OPTION_PERL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_BRACE_CALLOUT_CONTENTS;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_CAPITAL_P_NAME;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_GROUP_EFFECT;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_LPAREN_IF_ELSE;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_PERL_SUBEXP_CALL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ASTERISK_ZERO_INF;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_BRACE_INTERVAL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_BRACKET_CC;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_DOT_ANYCHAR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_OCTAL3;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_X_HEX2;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_LINE_ANCHOR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_LPAREN_SUBEXP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_PLUS_ONE_INF;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_QMARK_ZERO_ONE;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_VBAR_ALT;

import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;

/**
 * The one reader of pattern text on the Java side. It walks a pattern once, token by token as the
 * engine's parser does for the syntax in use: the syntax's escape character, {@code \Q...\E}
 * where the syntax has it, {@code (?#...)} comments, extended-mode {@code #} comments only where
 * extended mode is on (the compile options, the syntax's own, a scoped {@code (?x:...)}, or an
 * isolated {@code (?x)} up to the end of the group around it), character classes with POSIX
 * brackets and nested classes, and the number of capture groups opened before each position.
 * From that one walk it answers:
 * <ul>
 * <li>{@link #rewrite}: the pattern with the escapes that the engine reads as bytes rewritten into
 *     code points, for a compile on UTF-16 text;</li>
 * <li>{@link #twinUnsafe}: whether a compile for UTF-8 text may match otherwise;</li>
 * <li>{@link #scannerKind}: whether it holds {@code \G} or {@code \K};</li>
 * <li>{@link #callsWholePattern}: whether it calls group 0, the whole pattern;</li>
 * <li>{@link #quote}: the literal pattern for a text.</li>
 * </ul>
 *
 * <p>The walk is in layers: {@link PatternText} holds the text, the position, the options and groups
 * in effect and the answers; {@link PatternEscapes} reads escapes, {@link PatternClasses} character
 * classes, and this class groups, options and comments, and the walk's entry points.
 *
 * <p>What an escape means: under {@link OnigSyntaxType#JAVA} what it means to java.util.regex
 * ({@code \xHH} is U+00HH, {@code \0mnn} is octal with up to three digits, {@code \nn} is the
 * longest back-reference to a group opened before it, then digits); under every other syntax what
 * it means to the engine on UTF-8 text ({@code \0nn} has at most two digits, {@code \nnn} is octal
 * unless that many groups were opened before it, and byte escapes that together spell a
 * well-formed UTF-8 sequence are its code point). A byte escape of 0x80 or more that spells no
 * well-formed sequence, which the engine on UTF-8 refuses or never matches, is U+00HH as in
 * java.util.regex.
 */
final class PatternReader extends PatternClasses {
    private static final int ERR_END_PATTERN_AT_ESCAPE = -104;

    private final boolean dontCapture;
    /** The options of each open group's surroundings, restored when it closes. */
    private int[] scopes = new int[8];
    private int depth;
    private boolean dotStar;
    private boolean dotAllSeen;

    private PatternReader(String pattern, int options, OnigSyntaxType syntax, int escape, boolean rewrite) {
        super(pattern, options, syntax, escape, rewrite);
        dontCapture = (compileOptions & OnigRegex.ONIG_OPTION_DONT_CAPTURE_GROUP) != 0;
        dotAllSeen = (opts & DOT_ALL) != 0;
        run();
        if (out != null) {
            writeMissingJavaRefs();
        }
    }

    /** The escape character of a built-in syntax (-1 when its escape is switched off). */
    private static int builtInEscape(OnigSyntaxType syntax) {
        return (syntax.onig_get_syntax_op2() & ONIG_SYN_OP2_INEFFECTIVE_ESCAPE) != 0 ? -1 : '\\';
    }

    /**
     * @return {@code pattern} with the escapes that the engine reads as bytes (and, under the Java
     *         syntax, those it reads otherwise than java.util.regex) rewritten for a compile on
     *         UTF-16 text, or {@code pattern} itself when nothing changes. A pattern under a record
     *         of the caller's is left as written.
     */
    static String rewrite(String pattern, int options, OnigSyntaxType syntax) {
        return rewriting(pattern, options, syntax).text();
    }

    /**
     * A pattern's text to compile, as {@link PatternReader#rewrite} gives it, and what the walk that
     * wrote it found: {@link PatternReader#twinUnsafe} of that text, or null when no walk read it
     * (nothing to rewrite).
     */
    record Rewritten(String text, Boolean twinUnsafe) {
    }

    /** {@link #rewrite} with the answers of its walk. */
    static Rewritten rewriting(String pattern, int options, OnigSyntaxType syntax) {
        if (!syntax.isBuiltIn() || (syntax.onig_get_syntax_op() & (ONIG_SYN_OP_ESC_X_HEX2 | ONIG_SYN_OP_ESC_OCTAL3)) == 0) {
            return new Rewritten(pattern, null);
        }
        // Only escapes and lone high surrogates are rewritten, and under the Java syntax option groups too.
        if (pattern.indexOf('\\') < 0 && (syntax.handle != OnigSyntaxType.JAVA.handle || pattern.indexOf("(?") < 0)
                && !holdsSurrogate(pattern)) {
            return new Rewritten(pattern, null);
        }
        PatternReader r = new PatternReader(pattern, options, syntax, builtInEscape(syntax), true);
        String rewritten = r.out.toString();
        return new Rewritten(rewritten.equals(pattern) ? pattern : rewritten, r.twinUnsafe());
    }

    private static boolean holdsSurrogate(String pattern) {
        for (int k = 0; k < pattern.length(); k++) {
            if (Character.isSurrogate(pattern.charAt(k))) {
                return true;
            }
        }
        return false;
    }

    /**
     * True when a compile of {@code pattern} for UTF-8 text may match otherwise than its compile
     * for UTF-16 text: escapes of bytes (byte, control and meta escapes) or of surrogate code
     * points (which pair up only in UTF-16), the anchors {@code \A} and {@code \G} (the engine
     * optimises searches from them differently on the two encodings), a negated class nested in a
     * class, and a {@code .*} where a dot may match a newline (behind an assertion the engine's
     * optimisation of it gives up on UTF-16 text after the first position of a window that starts
     * inside the text, where on UTF-8 it goes on).
     *
     * @param syntax a built-in syntax
     */
    static boolean twinUnsafe(String pattern, int options, OnigSyntaxType syntax) {
        return new PatternReader(pattern, options, syntax, builtInEscape(syntax), false).twinUnsafe();
    }

    private boolean twinUnsafe() {
        return encodingDependent || (dotStar && dotAllSeen);
    }

    /** True when {@code pattern} holds escapes that mean otherwise on UTF-8 and UTF-16 text; see {@link #twinUnsafe}. */
    static boolean hasEncodingDependentEscapes(String pattern, int options, OnigSyntaxType syntax) {
        return new PatternReader(pattern, options, syntax, builtInEscape(syntax), false).encodingDependent;
    }

    /**
     * Whether {@code pattern} holds the anchor {@code \G} ({@link OnigScanner#HOLDS_G}) and the
     * keep {@code \K} ({@link OnigScanner#HOLDS_K}) as the engine reads them under {@code syntax}.
     *
     * @param escapes the escape characters found so far for {@code syntax} when it is a record of
     *        the caller's, shared by the patterns of one scanner
     */
    static byte scannerKind(String pattern, int options, OnigSyntaxType syntax, Map<Integer, Boolean> escapes) {
        if (pattern.indexOf('G') < 0 && pattern.indexOf('K') < 0) {
            return 0;
        }
        int escape = syntax.isBuiltIn() ? builtInEscape(syntax) : recordEscape(pattern, syntax, escapes);
        if (escape < 0) {
            return 0;
        }
        PatternReader r = new PatternReader(pattern, options, syntax, escape, false);
        return (byte) ((r.holdsG ? OnigScanner.HOLDS_G : 0) | (r.holdsK ? OnigScanner.HOLDS_K : 0));
    }

    /** A map for {@link #scannerKind}'s escape characters of one record. */
    static Map<Integer, Boolean> escapeCache() {
        return new HashMap<>();
    }

    /**
     * Whether {@code pattern} calls the whole pattern, as the engine reads it under {@code syntax}:
     * {@code \g<0>}, {@code \g'0'}, {@code (?R)}, {@code (?0)}, or a relative call that reaches
     * back to group 0 ({@code \g<-1>} before any group).
     *
     * @param syntax a built-in syntax, the library's own record or a record no one else changes
     */
    static boolean callsWholePattern(String pattern, int options, OnigSyntaxType syntax) {
        if (pattern.indexOf('0') < 0 && pattern.indexOf('R') < 0 && pattern.indexOf('-') < 0) {
            return false;
        }
        int escape = syntax.isBuiltIn() || syntax.fixed ? builtInEscape(syntax) : recordEscape(pattern, syntax, escapeCache());
        return new PatternReader(pattern, options, syntax, escape, false).callsWhole;
    }

    /**
     * The escape character of a record of the caller's, which the engine gives no way to read
     * back, found among the characters of {@code pattern}: the engine refuses a pattern of the
     * escape character alone with "end pattern at escape", and no other one-character pattern so.
     * -1 when none of them is the escape character (then the pattern holds no escape).
     */
    private static int recordEscape(String pattern, OnigSyntaxType syntax, Map<Integer, Boolean> escapes) {
        for (int k = 0; k < pattern.length(); ) {
            int c = pattern.codePointAt(k);
            k += Character.charCount(c);
            Boolean known = escapes.get(c);
            if (known == null) {
                try (OnigRegex probe = new OnigRegex()) {
                    known = probe.onig_new(new String(Character.toChars(c)), 0, syntax, null) == ERR_END_PATTERN_AT_ESCAPE;
                }
                escapes.put(c, known);
            }
            if (known) {
                return c;
            }
        }
        return -1;
    }

    /**
     * Returns a pattern that, compiled under {@code syntax}, matches {@code s} literally; see
     * {@link OnigPattern#quote(String, OnigSyntaxType)}.
     */
    static String quote(String s, OnigSyntaxType syntax) {
        if (!syntax.isBuiltIn()) {
            throw new IllegalArgumentException("quote needs a built-in syntax: a record's escape character cannot be read");
        }
        int op = syntax.onig_get_syntax_op();
        int op2 = syntax.onig_get_syntax_op2();
        if ((op2 & ONIG_SYN_OP2_INEFFECTIVE_ESCAPE) != 0) {
            // ASIS: no operators, so the text is its own literal.
            return s;
        }
        if ((op2 & ONIG_SYN_OP2_ESC_CAPITAL_Q_QUOTE) != 0) {
            // \E cannot occur inside \Q...\E: close, escape it, and reopen.
            return "\\Q" + s.replace("\\E", "\\E\\\\E\\Q") + "\\E";
        }
        StringBuilder sb = new StringBuilder(s.length() * 2);
        for (int k = 0; k < s.length(); k++) {
            char c = s.charAt(k);
            if (isOperator(c, op)) {
                sb.append('\\');
            }
            sb.append(c);
        }
        return sb.toString();
    }

    /**
     * Whether {@code c} is an operator of a syntax with operator bits {@code op}, whose escaped
     * form is then a literal; the escape itself, {@code #} and white space (which extended mode
     * drops) always are.
     */
    private static boolean isOperator(char c, int op) {
        switch (c) {
            case '\\':
            case '#':
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case '\f':
            case 0x0B:
                return true;
            case '.':
                return (op & ONIG_SYN_OP_DOT_ANYCHAR) != 0;
            case '*':
                return (op & ONIG_SYN_OP_ASTERISK_ZERO_INF) != 0;
            case '+':
                return (op & ONIG_SYN_OP_PLUS_ONE_INF) != 0;
            case '?':
                return (op & ONIG_SYN_OP_QMARK_ZERO_ONE) != 0;
            case '{':
            case '}':
                return (op & ONIG_SYN_OP_BRACE_INTERVAL) != 0;
            case '|':
                return (op & ONIG_SYN_OP_VBAR_ALT) != 0;
            case '(':
            case ')':
                return (op & ONIG_SYN_OP_LPAREN_SUBEXP) != 0;
            case '[':
            case ']':
                return (op & ONIG_SYN_OP_BRACKET_CC) != 0;
            case '^':
            case '$':
                return (op & ONIG_SYN_OP_LINE_ANCHOR) != 0;
            default:
                return false;
        }
    }

    // ---- the walk ----

    private void run() {
        boolean escapeOutside = esc >= 0 && !has2(ONIG_SYN_OP2_INEFFECTIVE_ESCAPE);
        while (i < n) {
            int c = p.codePointAt(i);
            if (escapeOutside && c == esc) {
                escape();
            } else if (c == '(' && has(ONIG_SYN_OP_LPAREN_SUBEXP)) {
                openGroup(i + 1);
            } else if (c == ')' && has(ONIG_SYN_OP_LPAREN_SUBEXP)) {
                closeGroup();
                copyTo(i + 1);
            } else if (c == '[' && has(ONIG_SYN_OP_BRACKET_CC)) {
                copyTo(i + 1);
                characterClass();
            } else if (c == '#' && (opts & EXTEND) != 0) {
                int newline = p.indexOf('\n', i);
                copyTo(newline < 0 ? n : newline + 1);
            } else if (c == '.' && has(ONIG_SYN_OP_DOT_ANYCHAR) && at(i + 1) == '*' && has(ONIG_SYN_OP_ASTERISK_ZERO_INF)) {
                dotStar = true;
                copyTo(i + 1);
            } else if (Character.isHighSurrogate((char) c) && !Character.isSupplementaryCodePoint(c)) {
                loneHighSurrogate((char) c, i + 1);
            } else {
                copyTo(i + Character.charCount(c));
            }
        }
    }

    private void setOptions(int options) {
        opts = options;
        dotAllSeen |= (options & DOT_ALL) != 0;
    }

    private void pushScope() {
        if (depth == scopes.length) {
            scopes = Arrays.copyOf(scopes, depth * 2);
        }
        scopes[depth++] = opts;
    }

    @Override
    void closeGroup() {
        if (depth > 0) {
            opts = scopes[--depth];
        }
    }

    @Override
    void openGroup(int j) {
        if (at(j) == '*' && has2(ONIG_SYN_OP2_ASTERISK_CALLOUT_NAME)) {
            copyThrough(')', j);
            return;
        }
        if (at(j) != '?' || !has2(ONIG_SYN_OP2_QMARK_GROUP_EFFECT)) {
            if (!dontCapture) {
                groups++;
            }
            pushScope();
            copyTo(j);
            return;
        }
        int k = j + 1;
        char c = at(k);
        switch (c) {
            case '#':
                comment(k + 1);
                return;
            case '<':
                if (at(k + 1) == '=' || at(k + 1) == '!') {
                    pushScope();
                    copyTo(k + 2);
                    return;
                }
                // java.util.regex has named groups, which the library's record for its flags adds.
                if (has2(ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP) || javaMeaning) {
                    capture(k);
                    return;
                }
                break;
            case '\'':
                if (has2(ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP)) {
                    capture(k);
                    return;
                }
                break;
            case 'P':
                if (has2(ONIG_SYN_OP2_QMARK_CAPITAL_P_NAME)) {
                    if (at(k + 1) == '<') {
                        capture(k + 1);
                        return;
                    }
                    if (at(k + 1) == '=' || at(k + 1) == '>') {
                        copyThrough(')', k);
                        return;
                    }
                }
                break;
            case '@':
                if (has2(ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY)) {
                    capture(k + 1);
                    return;
                }
                break;
            case '(':
                if (has2(ONIG_SYN_OP2_QMARK_LPAREN_IF_ELSE)) {
                    pushScope();
                    char d = at(k + 1);
                    if (Character.isDigit(d) || d == '<' || d == '\'' || d == '+' || d == '-') {
                        // A condition on a group, (?(1)...) or (?(<name>)...), opens no group of its own.
                        copyThrough(')', k + 1);
                    } else {
                        copyTo(k);
                    }
                    return;
                }
                break;
            case '{':
                if (has2(ONIG_SYN_OP2_QMARK_BRACE_CALLOUT_CONTENTS)) {
                    calloutContents(k);
                    return;
                }
                break;
            case '&':
            case 'R':
                if (has2(ONIG_SYN_OP2_QMARK_PERL_SUBEXP_CALL)) {
                    callsWhole |= c == 'R';
                    copyThrough(')', k);
                    return;
                }
                break;
            default:
                if (has2(ONIG_SYN_OP2_QMARK_PERL_SUBEXP_CALL)
                        && (isDigit(c) || (c == '+' || c == '-') && isDigit(at(k + 1)))) {
                    callsWhole |= callsGroupZero(k, ')');
                    copyThrough(')', k);
                    return;
                }
                break;
        }
        if (c == '-' || isOptionLetter(c) || c == 'u' && javaMeaning) {
            options(k);
            return;
        }
        // (?: (?= (?! (?> (?~ and the rest: a group that captures nothing.
        pushScope();
        copyTo(k);
    }

    private void capture(int end) {
        groups++;
        pushScope();
        copyTo(end);
    }

    /** Copies through the first {@code c} at or after {@code from}, or to the end. */
    private void copyThrough(char c, int from) {
        int close = p.indexOf(c, from);
        copyTo(close < 0 ? n : close + 1);
    }

    /** A {@code (?#...)} comment whose text starts at {@code k}: the escape character escapes the next one. */
    private void comment(int k) {
        while (k < n && p.charAt(k) != ')') {
            k += isEscapeAt(k) ? escLength + 1 : 1;
        }
        copyTo(Math.min(n, k + 1));
    }

    /** {@code (?{...})}: contents in as many braces as open them, which may hold any character. */
    private void calloutContents(int k) {
        int braces = 0;
        while (at(k + braces) == '{') {
            braces++;
        }
        int run = 0;
        for (k += braces; k < n && run < braces; k++) {
            run = p.charAt(k) == '}' ? run + 1 : 0;
        }
        copyThrough(')', k);
    }

    private static boolean isOptionLetter(char c) {
        return "imsxWDSPyaICL".indexOf(c) >= 0;
    }

    /**
     * {@code (?imsx-imsx)} or {@code (?imsx-imsx:...)} with its letters from {@code k}. Under the
     * Java syntax java.util.regex's {@code u} (Unicode case folding, the engine's own) is dropped.
     */
    private void options(int k) {
        int o = opts;
        boolean on = true;
        StringBuilder kept = javaMeaning && out != null ? new StringBuilder() : null;
        boolean dropped = false;
        for (; k < n; k++) {
            char c = p.charAt(k);
            if (c == ')' || c == ':') {
                if (c == ':') {
                    pushScope();
                }
                // Isolated: in effect up to the end of the group around it.
                setOptions(o);
                if (dropped) {
                    boolean none = kept.length() == 0 || kept.toString().equals("-");
                    if (none) {
                        out.append("(?:").append(c == ')' ? ")" : "");
                    } else {
                        out.append("(?").append(kept, 0, kept.length() - (kept.charAt(kept.length() - 1) == '-' ? 1 : 0))
                                .append(c);
                    }
                    i = k + 1;
                } else {
                    copyTo(k + 1);
                }
                return;
            }
            if (c == 'u' && javaMeaning) {
                dropped = true;
                continue;
            }
            if (kept != null) {
                kept.append(c);
            }
            if (c == '-') {
                on = false;
            } else if (c == 'x') {
                o = on ? o | EXTEND : o & ~EXTEND;
            } else if (c == 's' && has2(ONIG_SYN_OP2_OPTION_PERL) || c == 'm' && !has2(ONIG_SYN_OP2_OPTION_PERL)) {
                o = on ? o | DOT_ALL : o & ~DOT_ALL;
            } else if (c == 'y' && at(k + 1) == '{') {
                int close = p.indexOf('}', k);
                if (kept != null) {
                    kept.append(p, k + 1, close < 0 ? n : close + 1);
                }
                k = close < 0 ? n : close;
            } else if (!isOptionLetter(c)) {
                // Not an option: the engine refuses the pattern; read on as a group.
                pushScope();
                copyTo(k);
                return;
            }
        }
        copyTo(n);
    }
}
