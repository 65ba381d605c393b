package vexmar.examples;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.List;

/**
 * A literal that every match of the pattern holds, and a search for it eight bytes at a time: the
 * engine then runs only on the lines that hold it.
 *
 * <p>The literal is read off the pattern's text conservatively, in a way that holds in every syntax
 * the grep takes: a run of plain characters outside groups, brackets and intervals, a character
 * that a quantifier may follow left out, and nothing at all from a pattern with alternation, an
 * option group or a quoted span. Under -i only ASCII letters whose case variants are all ASCII
 * count (not {@code f i k l s t}, which U+017F, U+212A, U+0131 and the ligatures fold to), each
 * compared in either case; digits and punctuation compare exactly.
 */
final class Prefilter {
    private static final long ONES = 0x0101010101010101L;
    private static final long LOW7 = 0x7F7F7F7F7F7F7F7FL;

    /** ASCII letters that some other character folds to, alone or in a multi-character fold. */
    private static final String UNSAFE_FOLDS = "fiklstFIKLST";

    /** Escapes that take nothing after them in any syntax: a class, an anchor or a control character. */
    private static final String NO_ARGUMENT = "bBwWsSdDhHAzZGKRXyYntrfvae";

    /** ASCII bytes from common to rare in mixed text: the scan looks for the rarest of the literal's. */
    private static final String COMMON = " etaoinsrhldcumfpgwybv,.kETASIONRHLDCUMFPGWYBVKxjqzXJQZ0123456789-'\"";

    /** The literal's bytes; a letter in lower case when folded. */
    private final byte[] literal;
    /** Per byte of the literal, 0x20 where it is a letter compared in either case, else 0. */
    private final byte[] fold;
    /**
     * The indices in the literal of the two bytes the scan looks for together (the rarest two; the
     * same one twice for a literal of one byte), each as a word of eight copies and its fold mask.
     */
    private final int needle;
    private final int second;
    private final long needleWord;
    private final long needleFold;
    private final long secondWord;
    private final long secondFold;
    /** Whether a line holds a match exactly when it holds the literal. */
    final boolean decides;

    private Prefilter(byte[] literal, byte[] fold, boolean decides) {
        this.literal = literal;
        this.fold = fold;
        this.decides = decides;
        int best = 0;
        int next = -1;
        for (int k = 1; k < literal.length; k++) {
            if (rarity(literal[k]) > rarity(literal[best])) {
                next = best;
                best = k;
            } else if (next < 0 || rarity(literal[k]) > rarity(literal[next])) {
                next = k;
            }
        }
        needle = best;
        second = next < 0 ? best : next;
        needleWord = (literal[needle] & 0xFFL) * ONES;
        needleFold = (fold[needle] & 0xFFL) * ONES;
        secondWord = (literal[second] & 0xFFL) * ONES;
        secondFold = (fold[second] & 0xFFL) * ONES;
    }

    /** How rare a byte is in mixed text: higher is rarer. */
    private static int rarity(byte b) {
        int c = b & 0xFF;
        int common = COMMON.indexOf(c);
        return c >= 0x80 ? COMMON.length() / 2 : common < 0 ? COMMON.length() : common;
    }

    /**
     * The prefilter for these patterns (already quoted for -F), or null when no literal is certain.
     *
     * @param wrapped whether -w or -x wraps the patterns (then the literal never decides alone)
     */
    static Prefilter of(List<String> patterns, boolean ignoreCase, boolean wrapped) {
        if (patterns.size() != 1 || "false".equals(System.getProperty("vexmar.grep.prefilter"))) {
            return null;
        }
        String pattern = patterns.get(0);
        boolean[] pure = {true};
        String best = required(pattern, ignoreCase, pure);
        if (best == null || best.isEmpty()) {
            return null;
        }
        byte[] bytes = best.getBytes(StandardCharsets.UTF_8);
        byte[] fold = new byte[bytes.length];
        boolean ascii = true;
        for (int k = 0; k < bytes.length; k++) {
            int c = bytes[k] & 0xFF;
            ascii &= c < 0x80;
            if (ignoreCase && (c >= 'A' && c <= 'Z' || c >= 'a' && c <= 'z')) {
                bytes[k] = (byte) (c | 0x20);
                fold[k] = 0x20;
            }
        }
        // An ASCII literal lies inside one well-formed run of any line, so finding it is finding the match.
        boolean decides = pure[0] && !wrapped && ascii;
        return new Prefilter(bytes, fold, decides);
    }

    /**
     * The longest literal the pattern requires, or null for none; {@code pure[0]} is left true only
     * when the pattern is that literal and nothing else.
     */
    static String required(String p, boolean ignoreCase, boolean[] pure) {
        String best = "";
        StringBuilder run = new StringBuilder();
        int depth = 0;
        int i = 0;
        int n = p.length();
        while (i < n) {
            char c = p.charAt(i);
            if (c == '\\') {
                if (i + 1 >= n) {
                    return null;
                }
                char d = p.charAt(i + 1);
                i += 2;
                if (isAsciiAlnum(d) || d >= 0x80) {
                    // A class, an anchor, a back-reference or a code: it, and what it may take, end the run.
                    if (d == 'Q') {
                        return null;
                    }
                    pure[0] = false;
                    best = longer(best, run, ignoreCase);
                    if (NO_ARGUMENT.indexOf(d) < 0) {
                        while (i < n && (isAsciiAlnum(p.charAt(i)) || "{}<>'-_^".indexOf(p.charAt(i)) >= 0)) {
                            i++;
                        }
                    }
                    continue;
                }
                switch (d) {
                    case '{':
                        int close = p.indexOf("\\}", i);
                        if (close < 0) {
                            return null;
                        }
                        i = close + 2;
                        dropLast(run);
                        pure[0] = false;
                        best = longer(best, run, ignoreCase);
                        continue;
                    case '+': case '?':
                        dropLast(run);
                        pure[0] = false;
                        best = longer(best, run, ignoreCase);
                        continue;
                    case '|':
                        if (depth == 0) {
                            return null;
                        }
                        pure[0] = false;
                        continue;
                    case '(':
                        depth++;
                        pure[0] = false;
                        best = longer(best, run, ignoreCase);
                        continue;
                    case ')':
                        if (--depth < 0) {
                            return null;
                        }
                        pure[0] = false;
                        continue;
                    case '<': case '>': case '`': case '\'':
                        pure[0] = false;
                        best = longer(best, run, ignoreCase);
                        continue;
                    default:
                        if (depth == 0) {
                            run.append(d);
                        }
                        continue;
                }
            }
            switch (c) {
                case '*': case '+': case '?':
                    dropLast(run);
                    pure[0] = false;
                    best = longer(best, run, ignoreCase);
                    i++;
                    continue;
                case '{':
                    int close = p.indexOf('}', i);
                    if (close < 0) {
                        return null;
                    }
                    i = close + 1;
                    dropLast(run);
                    pure[0] = false;
                    best = longer(best, run, ignoreCase);
                    continue;
                case '|':
                    if (depth == 0) {
                        return null;
                    }
                    pure[0] = false;
                    i++;
                    continue;
                case '(':
                    if (i + 1 < n && p.charAt(i + 1) == '?') {
                        return null;
                    }
                    depth++;
                    pure[0] = false;
                    best = longer(best, run, ignoreCase);
                    i++;
                    continue;
                case ')':
                    if (--depth < 0) {
                        return null;
                    }
                    pure[0] = false;
                    i++;
                    continue;
                case '[':
                    i = bracketEnd(p, i);
                    if (i < 0) {
                        return null;
                    }
                    pure[0] = false;
                    best = longer(best, run, ignoreCase);
                    continue;
                case '.': case '^': case '$':
                    pure[0] = false;
                    best = longer(best, run, ignoreCase);
                    i++;
                    continue;
                default:
                    int cp = p.codePointAt(i);
                    if (depth == 0) {
                        run.appendCodePoint(cp);
                    }
                    i += Character.charCount(cp);
            }
        }
        if (depth != 0) {
            return null;
        }
        String whole = run.toString();
        best = longer(best, run, ignoreCase);
        if (!best.equals(whole)) {
            pure[0] = false;
        }
        return best;
    }

    /** Just past the bracket expression that starts at {@code start}, or -1 when it does not end. */
    private static int bracketEnd(String p, int start) {
        int n = p.length();
        int j = start + 1;
        if (j < n && p.charAt(j) == '^') {
            j++;
        }
        if (j < n && p.charAt(j) == ']') {
            j++;
        }
        int nested = 0;
        while (j < n) {
            char c = p.charAt(j);
            if (c == '[' && j + 1 < n && ":.=".indexOf(p.charAt(j + 1)) >= 0) {
                int close = p.indexOf(p.charAt(j + 1) + "]", j + 2);
                if (close < 0) {
                    return -1;
                }
                j = close + 2;
            } else if (c == '[') {
                nested++;
                j++;
            } else if (c == '\\') {
                j += 2;
            } else if (c == ']') {
                j++;
                if (nested-- == 0) {
                    return j;
                }
            } else {
                j++;
            }
        }
        return -1;
    }

    private static boolean isAsciiAlnum(char c) {
        return c >= '0' && c <= '9' || c >= 'A' && c <= 'Z' || c >= 'a' && c <= 'z';
    }

    /** Takes off the run's last character: a quantifier follows it. */
    private static void dropLast(StringBuilder run) {
        if (run.length() > 0) {
            run.setLength(run.offsetByCodePoints(run.length(), -1));
        }
    }

    /**
     * Ends a run: the longer of {@code best} and the run's longest part that compares safely (under
     * -i, split at characters whose folds are not certain); the run is emptied.
     */
    private static String longer(String best, StringBuilder run, boolean ignoreCase) {
        String s = run.toString();
        run.setLength(0);
        if (!ignoreCase) {
            return s.getBytes(StandardCharsets.UTF_8).length > best.getBytes(StandardCharsets.UTF_8).length ? s : best;
        }
        int partStart = 0;
        for (int k = 0; k <= s.length(); k++) {
            if (k == s.length() || s.charAt(k) >= 0x80 || UNSAFE_FOLDS.indexOf(s.charAt(k)) >= 0) {
                if (k - partStart > best.length()) {
                    best = s.substring(partStart, k);
                }
                partStart = k + 1;
            }
        }
        return best;
    }

    /** The high bit of each zero byte of {@code x}, and of no other byte. */
    private static long zeroBytes(long x) {
        return ~(((x & LOW7) + LOW7) | x | LOW7);
    }

    /** The literal's length in bytes. */
    int length() {
        return literal.length;
    }

    /** The start of the first occurrence of the literal in {@code b[from, to)}, or -1. The buffer is little-endian. */
    int find(ByteBuffer b, int from, int to) {
        int len = literal.length;
        int last = to - len;
        int reach = Math.max(needle, second) + 8;
        int i = from;
        // Eight candidate starts at a time: each lane holds both chosen bytes, or it is passed over.
        for (; i + reach <= to && i <= last; i += 8) {
            long z = zeroBytes((b.getLong(i + needle) | needleFold) ^ needleWord)
                    & zeroBytes((b.getLong(i + second) | secondFold) ^ secondWord);
            while (z != 0) {
                int start = i + (Long.numberOfTrailingZeros(z) >>> 3);
                if (start <= last && matchesAt(b, start)) {
                    return start;
                }
                z &= z - 1;
            }
        }
        for (; i <= last; i++) {
            if (matchesAt(b, i)) {
                return i;
            }
        }
        return -1;
    }

    private boolean matchesAt(ByteBuffer b, int start) {
        for (int k = 0; k < literal.length; k++) {
            if ((b.get(start + k) | fold[k]) != literal[k]) {
                return false;
            }
        }
        return true;
    }
}
