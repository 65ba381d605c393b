package vexmar;

import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_C_BAR_CONTROL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_K_KEEP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_M_BAR_META;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_Q_QUOTE;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_G_SUBEXP_CALL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_GNU_BUF_ANCHOR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_U_HEX4;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_DECIMAL_BACKREF;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_AZ_BUF_ANCHOR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_CAPITAL_G_BEGIN_ANCHOR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_C_CONTROL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_LPAREN_SUBEXP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_OCTAL3;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_O_BRACE_OCTAL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_X_BRACE_HEX8;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_X_HEX2;

import java.util.Arrays;

/**
 * The escapes of {@link PatternReader}'s walk, outside and inside classes: what each means under
 * the syntax in use (see {@link PatternReader} for the rule), rewritten as code points where the
 * engine would read bytes, and what each tells of the pattern (byte, control and surrogate escapes,
 * {@code \A}, {@code \G}, {@code \K}). The walk supplies the groups that {@code \(} and {@code \)}
 * open and close where the syntax has them.
 */
abstract class PatternEscapes extends PatternText {
    /** Back-references written for java.util.regex's reading: start and end in {@link #out}, number. */
    private int[] javaRefs = new int[0];
    private int javaRefCount;

    PatternEscapes(String pattern, int options, OnigSyntaxType syntax, int escape, boolean rewrite) {
        super(pattern, options, syntax, escape, rewrite);
    }

    /** A group opener whose {@code (} ends before {@code j}. */
    abstract void openGroup(int j);

    /** A group's end: the options of its surroundings are in effect again. */
    abstract void closeGroup();

    /** The escape at {@code i}, outside a class. */
    final void escape() {
        int e = i + escLength;
        if (e >= n) {
            copyTo(n);
            return;
        }
        char c = p.charAt(e);
        switch (c) {
            case 'Q':
                if (has2(ONIG_SYN_OP2_ESC_CAPITAL_Q_QUOTE)) {
                    quote(e + 1);
                    return;
                }
                break;
            case '(':
                if (has(ONIG_SYN_OP_ESC_LPAREN_SUBEXP)) {
                    openGroup(e + 1);
                    return;
                }
                break;
            case ')':
                if (has(ONIG_SYN_OP_ESC_LPAREN_SUBEXP)) {
                    closeGroup();
                    copyTo(e + 1);
                    return;
                }
                break;
            case 'G':
                if (has(ONIG_SYN_OP_ESC_CAPITAL_G_BEGIN_ANCHOR)) {
                    holdsG = true;
                    encodingDependent = true;
                }
                break;
            case 'A':
                if (has(ONIG_SYN_OP_ESC_AZ_BUF_ANCHOR)) {
                    encodingDependent = true;
                }
                break;
            case '`':
                if (has2(ONIG_SYN_OP2_ESC_GNU_BUF_ANCHOR)) {
                    encodingDependent = true;
                }
                break;
            case 'g':
                if (has2(ONIG_SYN_OP2_ESC_G_SUBEXP_CALL) && (at(e + 1) == '<' || at(e + 1) == '\'')) {
                    // The name is read on as literals: it holds word characters only, or the engine refuses it.
                    callsWhole |= callsGroupZero(e + 2, at(e + 1) == '<' ? '>' : '\'');
                }
                break;
            case 'K':
                if (has2(ONIG_SYN_OP2_ESC_CAPITAL_K_KEEP)) {
                    holdsK = true;
                }
                break;
            case 'x':
                hexEscape(e + 1, false);
                return;
            case 'u':
                if (has2(ONIG_SYN_OP2_ESC_U_HEX4)) {
                    unicodeEscape(e + 1, false);
                    return;
                }
                break;
            case 'p':
            case 'P':
                if (javaProperty(e)) {
                    return;
                }
                break;
            case 'o':
                if (has(ONIG_SYN_OP_ESC_O_BRACE_OCTAL) && at(e + 1) == '{') {
                    encodingDependent = true;
                }
                break;
            case '0':
                if (has(ONIG_SYN_OP_ESC_OCTAL3)) {
                    if (javaMeaning) {
                        javaOctal(e + 1);
                    } else {
                        octal(e + 1, 2, false);
                    }
                    return;
                }
                break;
            case 'c':
            case 'C':
            case 'M':
                if (isControl(e)) {
                    controlChain();
                    return;
                }
                break;
            default:
                if (c >= '1' && c <= '9') {
                    number(e);
                    return;
                }
                break;
        }
        copyTo(e + Character.charCount(p.codePointAt(e)));
    }

    /** The escape at {@code i}, inside a class. */
    final void classEscape() {
        int e = i + escLength;
        if (e >= n) {
            copyTo(n);
            return;
        }
        char c = p.charAt(e);
        if (c == 'x') {
            hexEscape(e + 1, true);
        } else if (c == 'u' && has2(ONIG_SYN_OP2_ESC_U_HEX4)) {
            unicodeEscape(e + 1, true);
        } else if (c == 'o' && has(ONIG_SYN_OP_ESC_O_BRACE_OCTAL) && at(e + 1) == '{') {
            encodingDependent = true;
            copyTo(e + 1);
        } else if (c == '0' && has(ONIG_SYN_OP_ESC_OCTAL3) && javaMeaning) {
            javaOctal(e + 1);
        } else if (c >= '0' && c <= '7' && has(ONIG_SYN_OP_ESC_OCTAL3)) {
            // In a class the digits are octal, three at most, the first one included.
            octal(e, 3, true);
        } else if ((c == 'c' || c == 'C' || c == 'M') && isControl(e)) {
            controlChain();
        } else if (!((c == 'p' || c == 'P') && javaProperty(e))) {
            copyTo(e + Character.charCount(p.codePointAt(e)));
        }
    }

    private boolean isControl(int e) {
        char c = p.charAt(e);
        return c == 'c' ? has(ONIG_SYN_OP_ESC_C_CONTROL)
                : at(e + 1) == '-' && (c == 'C' ? has2(ONIG_SYN_OP2_ESC_CAPITAL_C_BAR_CONTROL) : has2(ONIG_SYN_OP2_ESC_CAPITAL_M_BAR_META));
    }

    /** Copies a control or meta escape and the escapes it applies to as written: they name bytes. */
    private void controlChain() {
        encodingDependent = true;
        for (;;) {
            char c = p.charAt(i + escLength);
            copyTo(Math.min(n, i + escLength + (c == 'c' ? 1 : 2)));
            if (isEscapeAt(i) && i + escLength < n) {
                int e = i + escLength;
                char next = p.charAt(e);
                if ((next == 'c' || next == 'C' || next == 'M') && isControl(e)) {
                    continue;
                }
                copyTo(e + Character.charCount(p.codePointAt(e)));
            } else if (i < n) {
                copyTo(i + Character.charCount(p.codePointAt(i)));
            }
            return;
        }
    }

    /**
     * java.util.regex's escape of a lone surrogate, spanning {@code [i, end)}, which the engine's
     * Java syntax cannot read as written: a high one as {@link #loneHighSurrogate} writes it, in a
     * class or a low one as <code>&#92;uHHHH</code>.
     */
    private void surrogateEscape(char c, int end, boolean inClass) {
        if (!inClass && Character.isHighSurrogate(c)) {
            loneHighSurrogate(c, end);
            return;
        }
        if (out != null) {
            writeClassCodePoint(c);
        }
        encodingDependent = true;
        i = end;
    }

    /** {@code \x} with its digits from {@code k}. */
    private void hexEscape(int k, boolean inClass) {
        if (at(k) == '{' && has(ONIG_SYN_OP_ESC_X_BRACE_HEX8)) {
            int close = braceList(k + 1);
            if (close < 0) {
                encodingDependent = true;
                copyTo(k);
                return;
            }
            if (namesSurrogate(p.substring(k + 1, close))) {
                encodingDependent = true;
            }
            copyTo(close + 1);
            return;
        }
        if (!has(ONIG_SYN_OP_ESC_X_HEX2)) {
            copyTo(k);
            return;
        }
        if (at(k) == '{') {
            // \x{H...} under a syntax without it: java.util.regex's code point.
            int close = p.indexOf('}', k + 1);
            if (close > k + 1 && close - k - 1 <= 8 && allHex(k + 1, close)) {
                int cp = Integer.parseUnsignedInt(p.substring(k + 1, close), 16);
                if (javaMeaning && cp >= Character.MIN_SURROGATE && cp <= Character.MAX_SURROGATE) {
                    surrogateEscape((char) cp, close + 1, inClass);
                } else {
                    emit(cp, close + 1);
                }
                return;
            }
        }
        int end = k;
        int value = 0;
        while (end < n && end < k + 2 && Character.digit(p.charAt(end), 16) >= 0 && p.charAt(end) < 0x80) {
            value = value * 16 + Character.digit(p.charAt(end), 16);
            end++;
        }
        // No digit at all is NUL to the engine.
        crudeByte(value, end, inClass);
    }

    /** The '}' that ends a list of hex code points starting at {@code k} as the engine reads {@code \x{...}}, or -1. */
    private int braceList(int k) {
        int digits = 0;
        boolean any = false;
        for (; k < n; k++) {
            char c = p.charAt(k);
            if (c == '}') {
                return any ? k : -1;
            }
            if (c < 0x80 && Character.digit(c, 16) >= 0) {
                if (++digits > 8) {
                    return -1;
                }
                any = true;
            } else if (c == ' ' || c == '\n' || c == '\t') {
                digits = 0;
            } else {
                return -1;
            }
        }
        return -1;
    }

    /** True when a list of hexadecimal code points names a surrogate, which pairs up only in UTF-16. */
    private static boolean namesSurrogate(String hexList) {
        for (String token : hexList.trim().split("\\s+")) {
            int code = Integer.parseUnsignedInt(token, 16);
            if (code >= Character.MIN_SURROGATE && code <= Character.MAX_SURROGATE) {
                return true;
            }
        }
        return false;
    }

    /**
     * A quote whose text starts at {@code from}, up to its {@code \E}: copied, but for each lone
     * high surrogate in it, which ends the quote, is written as {@link #loneHighSurrogate} writes it,
     * and a new quote begins after it.
     */
    private void quote(int from) {
        String end = new StringBuilder().appendCodePoint(esc).append('E').toString();
        String begin = new StringBuilder().appendCodePoint(esc).append('Q').toString();
        int close = p.indexOf(end, from);
        int to = close < 0 ? n : close;
        for (int k = from; k < to; k++) {
            char c = p.charAt(k);
            if (!Character.isHighSurrogate(c)) {
                continue;
            }
            if (k + 1 < to && Character.isLowSurrogate(p.charAt(k + 1))) {
                k++;
                continue;
            }
            copyTo(k);
            if (out != null) {
                out.append(end);
            }
            loneHighSurrogate(c, k + 1);
            if (out != null) {
                out.append(begin);
            }
        }
        copyTo(close < 0 ? n : close + end.length());
    }

    /** <code>&#92;uHHHH</code> with its digits from {@code k}, in a class or not. */
    private void unicodeEscape(int k, boolean inClass) {
        if (k + 4 > n || !allHex(k, k + 4)) {
            copyTo(Math.min(n, k));
            return;
        }
        int cp = Integer.parseInt(p.substring(k, k + 4), 16);
        if (!Character.isSurrogate((char) cp)) {
            copyTo(k + 4);
            return;
        }
        int low = k + 4 + escLength + 1;
        if (javaMeaning && Character.isHighSurrogate((char) cp) && isEscapeAt(k + 4) && at(k + 4 + escLength) == 'u'
                && low + 4 <= n && allHex(low, low + 4)
                && Character.isLowSurrogate((char) Integer.parseInt(p.substring(low, low + 4), 16))) {
            // java.util.regex reads an escaped pair as its code point.
            emit(Character.toCodePoint((char) cp, (char) Integer.parseInt(p.substring(low, low + 4), 16)), low + 4);
            return;
        }
        if (Character.isHighSurrogate((char) cp) && !inClass) {
            loneHighSurrogate((char) cp, k + 4);
            return;
        }
        encodingDependent = true;
        copyTo(k + 4);
    }

    /** java.util.regex's {@code \0n}, {@code \0nn} and {@code \0mnn} (m at most 3) with digits from {@code k}; {@code \0} alone is NUL. */
    private void javaOctal(int k) {
        int end = k;
        int value = 0;
        int max = at(k) >= '0' && at(k) <= '3' ? 3 : 2;
        while (end < n && end < k + max && isOctal(p.charAt(end))) {
            value = value * 8 + (p.charAt(end) - '0');
            end++;
        }
        emit(value, end);
    }

    /** The engine's octal byte escape, at most {@code digits} digits from {@code k}. */
    private void octal(int k, int digits, boolean inClass) {
        int end = k;
        int value = 0;
        while (end < n && end < k + digits && isOctal(p.charAt(end))) {
            value = value * 8 + (p.charAt(end) - '0');
            end++;
        }
        if (value >= 0x100) {
            // The engine refuses it: so be it.
            copyTo(end);
            return;
        }
        crudeByte(value, end, inClass);
    }

    /** {@code \nnn} outside a class, its first digit (1 to 9) at {@code d}. */
    private void number(int d) {
        int end = d;
        int number = 0;
        while (end < n && isDigit(p.charAt(end))) {
            number = Math.min(number * 10 + (p.charAt(end) - '0'), 100_000);
            end++;
        }
        boolean decimalBackref = has(ONIG_SYN_OP_DECIMAL_BACKREF);
        if (javaMeaning && decimalBackref) {
            javaReference(d, end, number);
            return;
        }
        if (decimalBackref && number <= 1000 && (number <= groups || number <= 9)) {
            copyTo(end);
            return;
        }
        char first = p.charAt(d);
        if (first == '8' || first == '9') {
            // Not a back-reference: an escaped digit.
            copyTo(d + 1);
        } else if (has(ONIG_SYN_OP_ESC_OCTAL3)) {
            octal(d, 3, false);
        } else {
            copyTo(d + 1);
        }
    }

    /**
     * java.util.regex's back-reference: the longest number of a group opened before it, one digit
     * at least; the digits after it are literals. Written so that the engine reads the same.
     */
    private void javaReference(int d, int engineEnd, int engineNumber) {
        int ref = p.charAt(d) - '0';
        int end = d + 1;
        while (end < n && isDigit(p.charAt(end)) && ref * 10 + (p.charAt(end) - '0') <= groups) {
            ref = ref * 10 + (p.charAt(end) - '0');
            end++;
        }
        int start = out == null ? 0 : out.length();
        if (end == engineEnd && (engineNumber <= groups || engineNumber <= 9)) {
            copyTo(end);
        } else {
            if (out != null) {
                out.append("(?:").appendCodePoint(esc).append(ref).append(')');
            }
            i = end;
        }
        if (out != null) {
            if (javaRefCount * 3 == javaRefs.length) {
                javaRefs = Arrays.copyOf(javaRefs, Math.max(12, javaRefs.length * 2));
            }
            javaRefs[javaRefCount * 3] = start;
            javaRefs[javaRefCount * 3 + 1] = out.length();
            javaRefs[javaRefCount * 3 + 2] = ref;
            javaRefCount++;
        }
    }

    /** A back-reference to a group the pattern does not have never matches in java.util.regex; the engine would refuse it. */
    final void writeMissingJavaRefs() {
        for (int k = javaRefCount - 1; k >= 0; k--) {
            if (javaRefs[k * 3 + 2] > groups) {
                // A group that never matches, which a quantifier may follow (it may not follow "(?!)").
                out.replace(javaRefs[k * 3], javaRefs[k * 3 + 1], "(?:(?!)a)");
            }
        }
    }

    /**
     * The byte escape spanning {@code [i, end)} with value {@code b}: a code point below 0x80;
     * under the engine's reading the lead of a UTF-8 sequence that the byte escapes after it
     * complete, and that sequence's code point; otherwise U+00HH.
     */
    private void crudeByte(int b, int end, boolean inClass) {
        int length = javaMeaning || b < 0xC2 || b > 0xF4 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        int cp = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
        int k = end;
        for (int m = 1; m < length; m++) {
            long next = byteEscapeAt(k, inClass);
            if (next < 0 || ((int) (next >>> 32) & 0xC0) != 0x80) {
                emit(b, end);
                return;
            }
            cp = cp << 6 | ((int) (next >>> 32) & 0x3F);
            k = (int) next;
        }
        int least = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0;
        if (length == 1 || cp < least || cp > Character.MAX_CODE_POINT
                || (cp >= Character.MIN_SURROGATE && cp <= Character.MAX_SURROGATE)) {
            emit(b, end);
        } else {
            emit(cp, k);
        }
    }

    /**
     * The value and end ({@code value << 32 | end}) of a byte escape at {@code k}, or -1; outside a
     * class past what the engine skips between tokens (white space and comments in extended mode,
     * {@code (?#...)}).
     */
    private long byteEscapeAt(int k, boolean inClass) {
        if (!inClass) {
            k = skipIgnored(k);
        }
        if (!isEscapeAt(k)) {
            return -1;
        }
        int e = k + escLength;
        char c = at(e);
        int end;
        int value = 0;
        if (c == 'x' && has(ONIG_SYN_OP_ESC_X_HEX2) && !(at(e + 1) == '{' && has(ONIG_SYN_OP_ESC_X_BRACE_HEX8))) {
            end = e + 1;
            while (end < n && end < e + 3 && p.charAt(end) < 0x80 && Character.digit(p.charAt(end), 16) >= 0) {
                value = value * 16 + Character.digit(p.charAt(end), 16);
                end++;
            }
        } else if (has(ONIG_SYN_OP_ESC_OCTAL3) && (inClass ? c >= '0' && c <= '7' : c == '0' || isOctalNumber(e))) {
            int from = inClass || c != '0' ? e : e + 1;
            int digits = inClass || c != '0' ? 3 : 2;
            end = from;
            while (end < n && end < from + digits && isOctal(p.charAt(end))) {
                value = value * 8 + (p.charAt(end) - '0');
                end++;
            }
            if (value >= 0x100) {
                return -1;
            }
        } else {
            return -1;
        }
        return (long) value << 32 | end;
    }

    /** True when the engine reads the digits at {@code d} (outside a class) as an octal escape, not a back-reference. */
    private boolean isOctalNumber(int d) {
        if (!isOctal(at(d)) || at(d) == '0') {
            return false;
        }
        int number = 0;
        for (int k = d; k < n && isDigit(p.charAt(k)); k++) {
            number = Math.min(number * 10 + (p.charAt(k) - '0'), 100_000);
        }
        return !(has(ONIG_SYN_OP_DECIMAL_BACKREF) && number <= 1000 && (number <= groups || number <= 9));
    }

    /**
     * Under the Java syntax, java.util.regex's {@code \p} or {@code \P} whose letter is at
     * {@code e}, written as the engine spells it: a block ({@code InGreek}, {@code blk=Greek}),
     * Latin-1 ({@code L1}) and the ASCII-only POSIX classes ({@code Alpha}, ...) as a class of their
     * ranges; an {@code Is} prefix, {@code sc=}, {@code gc=} dropped; a one-letter name without
     * braces ({@code \pL}) in braces. False, having written nothing, when the escape is not one
     * of those.
     */
    private boolean javaProperty(int e) {
        if (!javaMeaning) {
            return false;
        }
        boolean negated = p.charAt(e) == 'P';
        String name;
        int end;
        if (at(e + 1) == '{') {
            int close = p.indexOf('}', e + 2);
            if (close < 0) {
                return false;
            }
            name = p.substring(e + 2, close);
            end = close + 1;
        } else if (e + 1 < n && p.charAt(e + 1) < 0x80 && Character.isLetter(p.charAt(e + 1))) {
            name = p.substring(e + 1, e + 2);
            end = e + 2;
        } else {
            return false;
        }
        int[] ranges = JavaPropertyNames.ranges(name);
        if (out != null) {
            if (ranges != null) {
                out.append(negated ? "[^" : "[");
                for (int k = 0; k < ranges.length; k += 2) {
                    writeClassCodePoint(ranges[k]);
                    if (ranges[k + 1] != ranges[k]) {
                        out.append('-');
                        writeClassCodePoint(ranges[k + 1]);
                    }
                }
                out.append(']');
            } else {
                out.appendCodePoint(esc).append(negated ? 'P' : 'p').append('{').append(JavaPropertyNames.engineName(name)).append('}');
            }
        }
        i = end;
        return true;
    }
}
