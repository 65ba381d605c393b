package vexmar;

/**
 * Rewrites the escapes a Java programmer writes into forms that mean the same code point to the
 * engine, for patterns compiled through {@link OnigRegex#compile} and {@link OnigPattern#compile}.
 *
 * <p>The engine reads {@code \xHH} and octal escapes as single bytes, which on UTF-16 text is half
 * a code unit (a compile error or a wrong match); java.util.regex reads them as code points. This
 * class turns, where the syntax gives the escape that meaning:
 * <ul>
 * <li>{@code \xHH} (exactly two hex digits) into code point U+00HH;</li>
 * <li>{@code \0}, {@code \0n}, {@code \0nn}, {@code \0mnn} (m ≤ 3, as in java.util.regex) into the
 *     octal value ({@code \0} alone, which java.util.regex refuses, into U+0000 as the engine's
 *     syntaxes mean);</li>
 * <li>under {@link OnigSyntaxType#RUBY}, {@link OnigSyntaxType#PERL} and
 *     {@link OnigSyntaxType#PERL_NG}, {@code \nnn} of two or three octal digits that cannot be a
 *     back-reference (the pattern has fewer opening parentheses than the number) into the octal
 *     value, as those syntaxes document; {@code \1} to {@code \9}, and every such escape under the
 *     other syntaxes (java.util.regex reads {@code \101} as back-reference 1 followed by "01"), are
 *     left to the engine;</li>
 * <li>{@code \x{H...}} under a syntax without it (such as {@link OnigSyntaxType#JAVA}) into the
 *     code point.</li>
 * </ul>
 * A code point is written as {@code \x{H}} where the syntax has that form, else as <code>&#92;uHHHH</code>
 * where it has that one (Basic Multilingual Plane only), else as the character itself when that
 * cannot be read as syntax (outside ASCII, not a space); otherwise, and for surrogate code points,
 * the escape is left as written. Text inside {@code \Q...\E}, {@code (?#...)} and, when extended
 * mode may be on, {@code #} comments is left as written; so is every pattern under a syntax record
 * of the caller's ({@link OnigSyntaxType#create()}, {@link OnigSyntaxType#copy()}), whose escape
 * character may have been changed and cannot be read back.
 */
final class EscapeRewriter {
    private static final int OP_BRACKET_CC = 1 << 17;
    private static final int OP_POSIX_BRACKET = 1 << 24;
    private static final int OP_ESC_C_CONTROL = 1 << 27;
    private static final int OP_ESC_OCTAL3 = 1 << 28;
    private static final int OP_ESC_X_HEX2 = 1 << 29;
    private static final int OP_ESC_X_BRACE_HEX8 = 1 << 30;
    private static final int OP2_ESC_CAPITAL_Q_QUOTE = 1;
    private static final int OP2_QMARK_GROUP_EFFECT = 1 << 1;
    private static final int OP2_CCLASS_SET_OP = 1 << 6;
    private static final int OP2_ESC_CAPITAL_C_BAR_CONTROL = 1 << 11;
    private static final int OP2_ESC_CAPITAL_M_BAR_META = 1 << 12;
    private static final int OP2_ESC_U_HEX4 = 1 << 14;

    private static final java.util.regex.Pattern INLINE_EXTEND =
            java.util.regex.Pattern.compile("\\(\\?[A-Za-z]*x");

    private final String p;
    private final int n;
    private final StringBuilder out;
    private final boolean hex2;
    private final boolean octal3;
    private final boolean brace;
    private final boolean u4;
    private final boolean quote;
    private final boolean groupEffect;
    private final boolean bracket;
    private final boolean posixBracket;
    private final boolean nestedClasses;
    private final boolean controlC;
    private final boolean controlCapitalC;
    private final boolean metaCapitalM;
    private final boolean extendedPossible;
    /** Octal {@code \nnn} is rewritten only under syntaxes that document it as octal. */
    private final boolean decimalOctal;
    private final int parentheses;
    private int i;

    private EscapeRewriter(String pattern, int options, int op, int op2, boolean decimalOctal) {
        p = pattern;
        n = pattern.length();
        out = new StringBuilder(n + 16);
        hex2 = (op & OP_ESC_X_HEX2) != 0;
        octal3 = (op & OP_ESC_OCTAL3) != 0;
        brace = (op & OP_ESC_X_BRACE_HEX8) != 0;
        u4 = (op2 & OP2_ESC_U_HEX4) != 0;
        quote = (op2 & OP2_ESC_CAPITAL_Q_QUOTE) != 0;
        groupEffect = (op2 & OP2_QMARK_GROUP_EFFECT) != 0;
        bracket = (op & OP_BRACKET_CC) != 0;
        posixBracket = (op & OP_POSIX_BRACKET) != 0;
        nestedClasses = (op2 & OP2_CCLASS_SET_OP) != 0;
        controlC = (op & OP_ESC_C_CONTROL) != 0;
        controlCapitalC = (op2 & OP2_ESC_CAPITAL_C_BAR_CONTROL) != 0;
        metaCapitalM = (op2 & OP2_ESC_CAPITAL_M_BAR_META) != 0;
        extendedPossible = (options & OnigRegex.ONIG_OPTION_EXTEND) != 0 || INLINE_EXTEND.matcher(pattern).find();
        this.decimalOctal = decimalOctal && octal3;
        int count = 0;
        for (int k = 0; k < n; k++) {
            if (pattern.charAt(k) == '(') {
                count++;
            }
        }
        parentheses = count;
    }

    /**
     * @return {@code pattern} with its Java-style escapes rewritten for {@code syntax}, or
     *         {@code pattern} itself when nothing needs rewriting
     */
    static String rewrite(String pattern, int options, OnigSyntaxType syntax) {
        if (pattern.indexOf('\\') < 0) {
            return pattern;
        }
        // A record of the caller's may have another escape character, which cannot be read back.
        if (!syntax.isBuiltIn()) {
            return pattern;
        }
        int op = syntax.onig_get_syntax_op();
        if ((op & (OP_ESC_X_HEX2 | OP_ESC_OCTAL3)) == 0) {
            return pattern;
        }
        boolean decimalOctal = syntax == OnigSyntaxType.RUBY || syntax == OnigSyntaxType.PERL
                || syntax == OnigSyntaxType.PERL_NG;
        EscapeRewriter rewriter = new EscapeRewriter(pattern, options, op, syntax.onig_get_syntax_op2(), decimalOctal);
        rewriter.run();
        String rewritten = rewriter.out.toString();
        return rewritten.equals(pattern) ? pattern : rewritten;
    }

    private void run() {
        int classDepth = 0;
        while (i < n) {
            char c = p.charAt(i);
            if (c == '\\') {
                if (classDepth == 0 && quote && startsWith("\\Q")) {
                    int close = p.indexOf("\\E", i + 2);
                    copyTo(close < 0 ? n : close + 2);
                } else {
                    escape();
                }
            } else if (bracket && c == '[') {
                if (classDepth > 0 && posixBracket && startsWith("[:")) {
                    int close = p.indexOf(":]", i + 2);
                    copyTo(close < 0 ? i + 1 : close + 2);
                    continue;
                }
                if (classDepth == 0 || nestedClasses) {
                    classDepth++;
                    copyTo(i + 1);
                    // A ']' right after '[' or '[^' is a literal.
                    if (i < n && p.charAt(i) == '^') {
                        copyTo(i + 1);
                    }
                    if (i < n && p.charAt(i) == ']') {
                        copyTo(i + 1);
                    }
                } else {
                    copyTo(i + 1);
                }
            } else if (c == ']' && classDepth > 0) {
                classDepth--;
                copyTo(i + 1);
            } else if (classDepth == 0 && groupEffect && startsWith("(?#")) {
                copyComment();
            } else if (classDepth == 0 && extendedPossible && c == '#') {
                int newline = p.indexOf('\n', i);
                copyTo(newline < 0 ? n : newline + 1);
            } else {
                copyTo(i + 1);
            }
        }
    }

    private boolean startsWith(String s) {
        return p.startsWith(s, i);
    }

    private void copyTo(int end) {
        out.append(p, i, end);
        i = end;
    }

    /** Copies a {@code (?#...)} comment, in which the escape character escapes the next one. */
    private void copyComment() {
        int k = i + 3;
        while (k < n && p.charAt(k) != ')') {
            k += p.charAt(k) == '\\' ? 2 : 1;
        }
        copyTo(Math.min(n, k + 1));
    }

    /** Handles the escape at {@code i}. */
    private void escape() {
        if (i + 1 >= n) {
            copyTo(n);
            return;
        }
        char e = p.charAt(i + 1);
        if (e == 'x') {
            hexEscape();
        } else if (e == '0' && octal3) {
            int k = i + 2;
            int value = 0;
            int max = k < n && p.charAt(k) >= '0' && p.charAt(k) <= '3' ? 3 : 2;
            for (int d = 0; d < max && k < n && isOctal(p.charAt(k)); d++, k++) {
                value = value * 8 + (p.charAt(k) - '0');
            }
            emit(value, k);
        } else if (e >= '1' && e <= '7' && decimalOctal) {
            decimalEscape();
        } else if ((e == 'c' && controlC) || ((e == 'C' && controlCapitalC || e == 'M' && metaCapitalM)
                && i + 2 < n && p.charAt(i + 2) == '-')) {
            copyControlChain();
        } else {
            copyTo(i + 2);
        }
    }

    private void hexEscape() {
        int k = i + 2;
        if (k < n && p.charAt(k) == '{') {
            int close = p.indexOf('}', k + 1);
            if (!brace && hex2 && close > k + 1 && close - k - 1 <= 8 && allHex(k + 1, close)) {
                emit(Integer.parseUnsignedInt(p.substring(k + 1, close), 16), close + 1);
            } else {
                copyTo(i + 2);
            }
        } else if (hex2 && k + 1 < n && isHex(p.charAt(k)) && isHex(p.charAt(k + 1))) {
            emit(Integer.parseInt(p.substring(k, k + 2), 16), k + 2);
        } else {
            copyTo(i + 2);
        }
    }

    /** {@code \nnn}: octal when it cannot be a back-reference, as the engine and the syntax's documentation read it. */
    private void decimalEscape() {
        int k = i + 1;
        long number = 0;
        while (k < n && Character.isDigit(p.charAt(k)) && p.charAt(k) <= '9' && number < 1000) {
            number = number * 10 + (p.charAt(k) - '0');
            k++;
        }
        int octalEnd = i + 1;
        int value = 0;
        while (octalEnd < n && octalEnd < i + 4 && isOctal(p.charAt(octalEnd))) {
            value = value * 8 + (p.charAt(octalEnd) - '0');
            octalEnd++;
        }
        if (number > 9 && number > parentheses && octalEnd - i - 1 >= 2 && value <= 0xFF) {
            emit(value, octalEnd);
        } else {
            copyTo(i + 2);
        }
    }

    /** Copies a control or meta escape and the escapes it applies to as written. */
    private void copyControlChain() {
        for (;;) {
            char e = p.charAt(i + 1);
            copyTo(Math.min(n, i + (e == 'c' ? 2 : 3)));
            if (i + 1 < n && p.charAt(i) == '\\') {
                char next = p.charAt(i + 1);
                if (next == 'c' || ((next == 'C' || next == 'M') && i + 2 < n && p.charAt(i + 2) == '-')) {
                    continue;
                }
                copyTo(i + 2);
            } else if (i < n) {
                copyTo(i + 1);
            }
            return;
        }
    }

    /** Writes code point {@code cp} for the escape that spans {@code [i, end)}, or the escape as written. */
    private void emit(int cp, int end) {
        if (cp < 0 || cp > Character.MAX_CODE_POINT || (cp >= Character.MIN_SURROGATE && cp <= Character.MAX_SURROGATE)) {
            copyTo(end);
        } else if (brace) {
            out.append("\\x{").append(Integer.toHexString(cp).toUpperCase()).append('}');
            i = end;
        } else if (u4 && cp <= 0xFFFF) {
            out.append(String.format("\\u%04X", cp));
            i = end;
        } else if (cp >= 0x80 && readsAsItself(cp)) {
            out.appendCodePoint(cp);
            i = end;
        } else {
            copyTo(end);
        }
    }

    /** True for a character outside ASCII that no syntax reads as anything but itself, even in extended mode. */
    private static boolean readsAsItself(int cp) {
        int type = Character.getType(cp);
        return !Character.isWhitespace(cp) && !Character.isSpaceChar(cp) && type != Character.CONTROL
                && type != Character.FORMAT && type != Character.UNASSIGNED && type != Character.PRIVATE_USE;
    }

    private boolean allHex(int from, int to) {
        for (int k = from; k < to; k++) {
            if (!isHex(p.charAt(k))) {
                return false;
            }
        }
        return true;
    }

    private static boolean isHex(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    private static boolean isOctal(char c) {
        return c >= '0' && c <= '7';
    }
}
