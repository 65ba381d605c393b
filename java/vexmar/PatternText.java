package vexmar;

import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_U_HEX4;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_BRACKET_CC;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_GROUP_EFFECT;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_X_BRACE_HEX8;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_LPAREN_SUBEXP;

/**
 * A pattern as {@link PatternReader} walks it: its text and the syntax's bits, the position reached,
 * the rewritten text, the options and groups in effect there, and what the walk has found so far;
 * with the primitives every part of the walk uses, and the ways of writing a code point back.
 */
abstract class PatternText {
    static final int EXTEND = OnigRegex.ONIG_OPTION_EXTEND;
    /** The engine's "multiline": a dot matches a newline. */
    static final int DOT_ALL = OnigRegex.ONIG_OPTION_MULTILINE;

    final String p;
    final int n;
    final int op;
    final int op2;
    final int behavior;
    /** The escape character, or -1 when the syntax has none. */
    final int esc;
    final int escLength;
    /** Escapes mean what they mean to java.util.regex, not to the engine. */
    final boolean javaMeaning;
    /** The rewritten pattern; null when only reading. */
    final StringBuilder out;
    /** The compile options with the syntax's own. */
    final int compileOptions;

    int i;
    /** The options in effect at {@link #i}: {@link #EXTEND} and {@link #DOT_ALL}. */
    int opts;
    /** Capture groups opened before {@link #i}. */
    int groups;

    boolean holdsG;
    boolean holdsK;
    boolean encodingDependent;
    /** A call of group 0, the whole pattern. */
    boolean callsWhole;

    PatternText(String pattern, int options, OnigSyntaxType syntax, int escape, boolean rewrite) {
        p = pattern;
        n = pattern.length();
        op = syntax.onig_get_syntax_op();
        op2 = syntax.onig_get_syntax_op2();
        behavior = syntax.onig_get_syntax_behavior();
        esc = escape;
        escLength = escape < 0 ? 0 : Character.charCount(escape);
        javaMeaning = syntax.handle == OnigSyntaxType.JAVA.handle;
        out = rewrite ? new StringBuilder(n + 16) : null;
        compileOptions = options | syntax.onig_get_syntax_options();
        opts = compileOptions & (EXTEND | DOT_ALL);
    }

    final boolean has(int bit) {
        return (op & bit) != 0;
    }

    final boolean has2(int bit) {
        return (op2 & bit) != 0;
    }

    /** The char at {@code k}, or 0 past the end. */
    final char at(int k) {
        return k < n ? p.charAt(k) : 0;
    }

    final boolean isEscapeAt(int k) {
        return esc >= 0 && k < n && p.codePointAt(k) == esc;
    }

    final void copyTo(int end) {
        if (out != null) {
            out.append(p, i, end);
        }
        i = end;
    }

    /**
     * Whether the call whose group name or number starts at {@code k} and ends before the first
     * {@code close} calls group 0: the number 0 (any number of zeros), or {@code -n} that reaches
     * back past the {@code n - 1} groups opened before it (a relative 0 the engine refuses).
     */
    final boolean callsGroupZero(int k, char close) {
        boolean relative = at(k) == '-';
        int from = relative ? k + 1 : k;
        int number = 0;
        int end = from;
        for (; end < n && isDigit(p.charAt(end)); end++) {
            number = Math.min(number * 10 + (p.charAt(end) - '0'), 100_000);
        }
        return end > from && at(end) == close && (relative ? number == groups + 1 : number == 0);
    }

    /** The first position from {@code k} on that is not text the engine skips between tokens outside a class. */
    final int skipIgnored(int k) {
        while (k < n) {
            char c = p.charAt(k);
            if ((opts & EXTEND) != 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
                k++;
            } else if ((opts & EXTEND) != 0 && c == '#') {
                int newline = p.indexOf('\n', k);
                k = newline < 0 ? n : newline + 1;
            } else if (c == '(' && at(k + 1) == '?' && at(k + 2) == '#' && has(ONIG_SYN_OP_LPAREN_SUBEXP) && has2(ONIG_SYN_OP2_QMARK_GROUP_EFFECT)) {
                k += 3;
                while (k < n && p.charAt(k) != ')') {
                    k += isEscapeAt(k) ? escLength + 1 : 1;
                }
                k = Math.min(n, k + 1);
            } else {
                return k;
            }
        }
        return k;
    }

    /**
     * Writes code point {@code cp} for the escape that spans {@code [i, end)}, in the first form the
     * syntax has: {@code \x{H}}, <code>&#92;uHHHH</code> (Basic Multilingual Plane), the character
     * itself when nothing can read it as syntax; otherwise, and for a surrogate, the escape as written.
     * An escape left as written (always, when only reading) is one whose meaning depends on the
     * encoding, so that a rewrite's answers are those of a reading of what it wrote.
     */
    final void emit(int cp, int end) {
        if (out != null && cp >= 0 && cp <= Character.MAX_CODE_POINT && !(cp >= Character.MIN_SURROGATE && cp <= Character.MAX_SURROGATE)) {
            if (has(ONIG_SYN_OP_ESC_X_BRACE_HEX8)) {
                out.appendCodePoint(esc).append("x{").append(Integer.toHexString(cp).toUpperCase()).append('}');
                i = end;
                return;
            }
            if (has2(ONIG_SYN_OP2_ESC_U_HEX4) && cp <= 0xFFFF) {
                appendU4(cp);
                i = end;
                return;
            }
            if (cp >= 0x80 && readsAsItself(cp)) {
                out.appendCodePoint(cp);
                i = end;
                return;
            }
        }
        if (end > i && cp >= 0) {
            encodingDependent = true;
        }
        copyTo(end);
    }

    /**
     * A lone high surrogate outside a class, spanning {@code [i, end)}. The engine takes no text that
     * holds one (in UTF-16 a literal is compared unit by unit and would match the first half of a
     * pair), but a class holds code points: it is written as a class of the escape of its code point,
     * which reads as that character. Without classes or such escapes it is left as written.
     */
    final void loneHighSurrogate(char c, int end) {
        // Read back, the escape of a surrogate pairs up only in UTF-16.
        encodingDependent = true;
        if (has(ONIG_SYN_OP_BRACKET_CC) && codePointEscape(c, "[", "]")) {
            i = end;
            return;
        }
        copyTo(end);
    }

    /** A lone high surrogate written as text in a class: as its escape (see {@link #loneHighSurrogate}). */
    final void loneHighSurrogateInClass(char c) {
        encodingDependent = true;
        if ((behavior & OnigSyntaxType.ONIG_SYN_BACKSLASH_ESCAPE_IN_CC) != 0 && codePointEscape(c, "", "")) {
            i++;
            return;
        }
        copyTo(i + 1);
    }

    /** Writes the escape of {@code cp} between {@code before} and {@code after}, if the syntax has one; false otherwise. */
    private boolean codePointEscape(int cp, String before, String after) {
        if (esc < 0 || !has2(ONIG_SYN_OP2_ESC_U_HEX4) && !has(ONIG_SYN_OP_ESC_X_BRACE_HEX8)) {
            return false;
        }
        if (out != null) {
            out.append(before);
            if (has2(ONIG_SYN_OP2_ESC_U_HEX4)) {
                appendU4(cp);
            } else {
                out.appendCodePoint(esc).append("x{").append(Integer.toHexString(cp).toUpperCase()).append('}');
            }
            out.append(after);
        }
        return true;
    }

    /** Writes <code>&#92;uHHHH</code> for a code point of the Basic Multilingual Plane. */
    final void appendU4(int cp) {
        out.appendCodePoint(esc).append('u');
        for (int shift = 12; shift >= 0; shift -= 4) {
            out.append(Character.toUpperCase(Character.forDigit((cp >> shift) & 0xF, 16)));
        }
    }

    /** True for a character outside ASCII that no syntax reads as anything but itself, even in extended mode. */
    static boolean readsAsItself(int cp) {
        int type = Character.getType(cp);
        return !Character.isWhitespace(cp) && !Character.isSpaceChar(cp) && type != Character.CONTROL
                && type != Character.FORMAT && type != Character.UNASSIGNED && type != Character.PRIVATE_USE;
    }

    /** A code point in a class of the Java syntax: <code>&#92;uHHHH</code>, or itself beyond the Basic Multilingual Plane. */
    final void writeClassCodePoint(int cp) {
        if (cp >= Character.MIN_SURROGATE && cp <= Character.MAX_SURROGATE) {
            // Read back as an escape of a surrogate, which pairs up only in UTF-16.
            encodingDependent = true;
        }
        if (cp <= 0xFFFF) {
            appendU4(cp);
        } else {
            out.appendCodePoint(cp);
        }
    }

    static boolean isDigit(char c) {
        return c >= '0' && c <= '9';
    }

    static boolean isOctal(char c) {
        return c >= '0' && c <= '7';
    }

    final boolean allHex(int from, int to) {
        for (int k = from; k < to; k++) {
            char c = p.charAt(k);
            if (c >= 0x80 || Character.digit(c, 16) < 0) {
                return false;
            }
        }
        return true;
    }
}
