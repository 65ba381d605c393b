package vexmar;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;

/**
 * Patterns and subjects for the fuzzer. Patterns come from a grammar of the engine's constructs
 * (most of them valid for the Ruby and Oniguruma syntaxes, many valid in the others) and are then
 * often broken by character-level mutations; subjects mix ASCII, non-ASCII and astral text with
 * lone surrogates at the start, in the middle and at the end, and text lifted from the pattern.
 */
final class FuzzGrammar {
    static final String[] ASCII = {"a", "b", "c", "x", "y", "A", "B", "k", "K", "s", "S", "i", "I", "0", "1", "9",
        " ", "-", "_", ",", ".", "\n", "\r", "\t"};
    // Latin-1, folding specials (long s, Kelvin, sigmas, dotted and dotless i, ligature, sharp s),
    // CJK and kana, a combining accent
    static final String[] BMP = {"\u00e9", "\u00c9", "\u00df", "\u00fc", "\u00ff", "\u017f", "\u212a", "\u03a3",
        "\u03c3", "\u03c2", "\u0130", "\u0131", "\ufb01", "\u1e9e", "\u4e2d", "\u6587", "\u3042", "\u30a2", "\u0301",
        "\u200d", "\u2028", "\u0085", "\ufeff", "\uffff"};
    // emoji, a mathematical letter, a Deseret case pair, CJK extension B, a regional indicator, a
    // skin-tone modifier
    static final String[] ASTRAL = {"\uD83D\uDE00", "\uD83D\uDC4D", "\uD835\uDC9C", "\uD801\uDC00", "\uD801\uDC28",
        "\uD840\uDC00", "\uD83C\uDDEF", "\uD83C\uDFFD", "\uDBFF\uDFFF"};
    static final String[] LONE = {"\uD800", "\uDBFF", "\uD83D", "\uDC00", "\uDFFF", "\uDE00"};

    private static final String[] ESCAPES = {"\\t", "\\n", "\\r", "\\f", "\\v", "\\a", "\\e", "\\x41", "\\x7f",
        "\\xff", "\\x{41}", "\\x{e9}", "\\x{1F600}", "\\x{10FFFF}", "\\x{D800}", "\\x{DFFF}", "\\x{110000}",
        "\\x{7FFFFFFF}", "\\u0041", "\\u00e9", "\\uD83D", "\\uDE00", "\\101", "\\0", "\\07", "\\377", "\\o{101}",
        "\\o{777777}", "\\cA", "\\c?", "\\C-a", "\\M-a", "\\M-\\C-a", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\h",
        "\\H", "\\p{L}", "\\p{^Lu}", "\\P{Greek}", "\\p{Han}", "\\p{Alnum}", "\\p{Emoji}", "\\p{In_Basic_Latin}",
        "\\p{Any}", "\\p{Assigned}", "\\p{Word}", "\\p{Nope}", "\\p{", "\\pL", "\\N", "\\O", "\\R", "\\X", "\\.",
        "\\*", "\\(", "\\)", "\\[", "\\]", "\\{", "\\}", "\\\\", "\\|", "\\^", "\\$", "\\?", "\\+", "\\-", "\\ ",
        "\\Qa.b\\E", "\\Q(\\E", "\\z", "\\q"};
    private static final String[] ANCHORS = {"^", "$", "\\A", "\\z", "\\Z", "\\b", "\\B", "\\G", "\\y", "\\Y",
        "\\<", "\\>", "\\`", "\\'", "\\K"};
    private static final String[] POSIX = {"[:alpha:]", "[:^digit:]", "[:word:]", "[:xdigit:]", "[:space:]",
        "[:upper:]", "[:punct:]", "[:graph:]", "[:cntrl:]", "[:nope:]", "[:alpha"};
    private static final String[] CALLOUTS = {"(*FAIL)", "(*MISMATCH)", "(*ERROR{-1})", "(*ERROR{-2})",
        "(*ERROR{-200})", "(*MAX{2})", "(*MAX{0})", "(*COUNT)", "(*COUNT[c]{X})", "(*TOTAL_COUNT)",
        "(*CMP{1,<,2})", "(*SKIP)", "(*nope)", "(?{foo})", "(?{{x}}[t]X)", "(?{"};
    private static final String[] OPTIONS = {"i", "m", "x", "-i", "-m", "i-x", "imx", "i", "m", "-x"};
    // options of other syntaxes, and some that none has
    private static final String[] RARE_OPTIONS = {"s", "W", "D", "S", "P", "y{g}", "y{w}", "I", "L", "C", "a", "u",
        "^", "-"};
    private static final String[] META = {"(", ")", "[", "]", "{", "}", "\\", "|", "?", "*", "+", "^", "$", ".",
        "-", "&&", ":", "<", ">", "'", "!", "=", "~", "@", "#", ",", "0", "9", "P", "k", "g", "p"};

    private final Random rnd;
    private final boolean history;
    private int groups;
    private final List<String> names = new ArrayList<>();

    FuzzGrammar(Random rnd) {
        this(rnd, false);
    }

    /** @param history whether the syntax takes capture-history groups, which are then frequent */
    FuzzGrammar(Random rnd, boolean history) {
        this.rnd = rnd;
        this.history = history;
    }

    private String option() {
        return rnd.nextInt(5) == 0 ? pick(RARE_OPTIONS) : pick(OPTIONS);
    }

    String pick(String... choices) {
        return choices[rnd.nextInt(choices.length)];
    }

    /** One character of any kind, lone surrogates included now and then. */
    String anyChar() {
        return switch (rnd.nextInt(16)) {
            case 0, 1, 2 -> pick(BMP);
            case 3, 4 -> pick(ASTRAL);
            case 5 -> pick(LONE);
            case 6 -> String.valueOf((char) rnd.nextInt(0x10000));
            default -> pick(ASCII);
        };
    }

    /** A character for a pattern, lone surrogates included now and then. */
    String patternChar() {
        if (rnd.nextInt(24) == 0) {
            return pick(LONE);
        }
        return switch (rnd.nextInt(16)) {
            case 0, 1, 2 -> pick(BMP);
            case 3, 4 -> pick(ASTRAL);
            case 5 -> {
                char c = (char) rnd.nextInt(0x10000);
                yield Character.isSurrogate(c) ? "z" : String.valueOf(c);
            }
            default -> pick(ASCII);
        };
    }

    // ---- patterns ----

    /** A pattern from the grammar, mutated in about half of the cases. */
    String pattern() {
        groups = 0;
        names.clear();
        String p = alternation(3);
        if (rnd.nextInt(10) == 0) {
            p = "(?" + option() + ")" + p;
        }
        if (rnd.nextBoolean()) {
            int mutations = 1 + rnd.nextInt(3);
            for (int i = 0; i < mutations; i++) {
                p = mutate(p);
            }
        }
        return p;
    }

    private String alternation(int depth) {
        int branches = rnd.nextInt(5) == 0 ? 2 + rnd.nextInt(2) : 1;
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < branches; i++) {
            sb.append(i > 0 ? "|" : "").append(rnd.nextInt(15) == 0 ? "" : sequence(depth));
        }
        return sb.toString();
    }

    private String sequence(int depth) {
        int n = 1 + rnd.nextInt(4);
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < n; i++) {
            sb.append(item(depth));
        }
        return sb.toString();
    }

    private String item(int depth) {
        int kind = rnd.nextInt(depth > 0 ? 24 : 14);
        return switch (kind) {
            case 0, 1, 2, 3 -> quantified(literal());
            case 4 -> quantified(pick(ESCAPES));
            case 5, 6 -> quantified(charClass(depth > 0 ? 2 : 0));
            case 7 -> quantified(".");
            case 8 -> pick(ANCHORS);
            case 9 -> backReference();
            case 10 -> subexpCall();
            case 11 -> rnd.nextInt(4) == 0 ? pick(CALLOUTS) : literal();
            case 12 -> "(?" + option() + ")";
            case 13 -> rnd.nextInt(3) == 0 ? "(?#" + patternChar() + ")" : literal() + literal();
            case 14, 15, 16 -> quantified(history && rnd.nextInt(3) == 0 ? captureHistory(depth) : group(depth));
            case 17 -> pick("(?=", "(?!") + alternation(depth - 1) + ")";
            case 18 -> quantified(pick("(?<=", "(?<!") + alternation(depth - 1) + ")");
            case 19 -> quantified(pick("(?:", "(?>", "(?i:", "(?-i:", "(?m:", "(?x:", "(?imx-imx:", "(?:", "(?>",
                    "(?" + option() + ":") + alternation(depth - 1) + ")");
            case 20 -> absent(depth);
            case 21 -> conditional(depth);
            case 22 -> quantified(history || rnd.nextInt(4) == 0 ? captureHistory(depth) : group(depth));
            default -> rnd.nextInt(3) != 0 ? quantified(group(depth))
                    : quantified(pick("(?R)", "(?1)", "(?&n1)", "(?P<n1>", "(?P=n1)", "(?P>n1)")
                            + (rnd.nextBoolean() ? alternation(depth - 1) + ")" : ""));
        };
    }

    private String literal() {
        String c = patternChar();
        if (rnd.nextInt(12) == 0) {
            return "\\x{" + Integer.toHexString(c.codePointAt(0)) + "}";
        }
        return c;
    }

    private String charClass(int depth) {
        StringBuilder sb = new StringBuilder("[");
        if (rnd.nextInt(4) == 0) {
            sb.append('^');
        }
        int n = 1 + rnd.nextInt(4);
        for (int i = 0; i < n; i++) {
            switch (rnd.nextInt(depth > 0 ? 9 : 6)) {
                case 0 -> {
                    String a = literal();
                    String b = literal();
                    boolean ordered = a.codePointAt(0) <= b.codePointAt(0);
                    // mostly a valid range, now and then an empty one
                    sb.append(ordered || rnd.nextInt(5) == 0 ? a : b).append('-').append(ordered || rnd.nextInt(5) == 0
                            ? b : a);
                }
                case 1 -> sb.append(pick("a-z", "A-Z", "0-9", "\u00e0-\u00ff", "\u4e00-\u9fa5",
                        "\uD83D\uDE00-\uD83D\uDE4F", "\\x{D800}-\\x{DFFF}", "z-a", "\\x00-\\x{10FFFF}"));
                case 2 -> sb.append(pick(POSIX));
                case 3 -> sb.append(pick("\\w", "\\d", "\\s", "\\W", "\\h", "\\p{L}", "\\P{Lu}", "\\p{^Han}", "\\]",
                        "\\-", "\\\\", "\\x{1F600}", "\\u00e9", "\\n", "\\R", "\\X"));
                case 6, 7 -> sb.append("&&").append(charClass(depth - 1));
                case 8 -> sb.append(charClass(depth - 1));
                default -> {
                    String c = literal();
                    sb.append(c.equals("]") || c.equals("[") ? "\\" + c : c);
                }
            }
        }
        return sb.append(']').toString();
    }

    private String groupName() {
        if (!names.isEmpty() && rnd.nextInt(3) == 0) {
            return names.get(rnd.nextInt(names.size())); // a name shared by several groups
        }
        String name = switch (rnd.nextInt(8)) {
            case 0 -> "\u00e9t\u00e9";
            case 1 -> "n\uD835\uDC9C";
            case 2 -> "_" + rnd.nextInt(10);
            case 3 -> "1bad";
            default -> "n" + rnd.nextInt(4);
        };
        names.add(name);
        return name;
    }

    private String group(int depth) {
        switch (rnd.nextInt(5)) {
            case 0:
                groups++;
                return "(?<" + groupName() + ">" + alternation(depth - 1) + ")";
            case 1:
                groups++;
                return "(?'" + groupName() + "'" + alternation(depth - 1) + ")";
            default:
                groups++;
                return "(" + alternation(depth - 1) + ")";
        }
    }

    private String captureHistory(int depth) {
        groups++;
        return (rnd.nextBoolean() ? "(?@" : "(?@<" + groupName() + ">") + alternation(depth - 1) + ")";
    }

    private String absent(int depth) {
        return switch (rnd.nextInt(4)) {
            case 0 -> "(?~|" + alternation(depth - 1) + "|" + alternation(depth - 1) + ")";
            case 1 -> "(?~|" + alternation(depth - 1) + ")";
            case 2 -> "(?~|)";
            default -> "(?~" + alternation(depth - 1) + ")";
        };
    }

    private String groupReference() {
        if (!names.isEmpty() && rnd.nextBoolean()) {
            return names.get(rnd.nextInt(names.size()));
        }
        int n = groups > 0 && rnd.nextInt(4) != 0 ? 1 + rnd.nextInt(groups) : rnd.nextInt(12);
        return switch (rnd.nextInt(6)) {
            case 0 -> "-" + (1 + rnd.nextInt(3));
            case 1 -> "+" + (1 + rnd.nextInt(2));
            default -> String.valueOf(n);
        };
    }

    private String backReference() {
        return switch (rnd.nextInt(6)) {
            case 0, 1 -> "\\" + (groups > 0 ? 1 + rnd.nextInt(groups) : 1 + rnd.nextInt(9));
            case 2 -> "\\k'" + groupReference() + "'";
            case 3 -> "\\k<" + groupReference() + (rnd.nextInt(4) == 0 ? pick("+0", "-1", "+1") : "") + ">";
            default -> "\\k<" + groupReference() + ">";
        };
    }

    private String subexpCall() {
        return rnd.nextBoolean() ? "\\g<" + groupReference() + ">" : "\\g'" + groupReference() + "'";
    }

    private String conditional(int depth) {
        String condition = switch (rnd.nextInt(4)) {
            case 0 -> "<" + groupReference() + ">";
            case 1 -> "'" + groupReference() + "'";
            case 2 -> alternation(0);
            default -> groupReference();
        };
        String yes = sequence(depth - 1);
        return "(?(" + condition + ")" + yes + (rnd.nextInt(4) != 0 ? "|" + sequence(depth - 1) : "") + ")";
    }

    private String quantified(String atom) {
        if (rnd.nextInt(100) >= 40) {
            return atom;
        }
        String base = switch (rnd.nextInt(12)) {
            case 0, 1 -> "*";
            case 2, 3 -> "+";
            case 4, 5 -> "?";
            case 6 -> "{" + rnd.nextInt(4) + "}";
            case 7 -> "{" + rnd.nextInt(3) + ",}";
            case 8 -> "{," + rnd.nextInt(4) + "}";
            case 9 -> {
                int low = rnd.nextInt(3);
                yield "{" + low + "," + (low + rnd.nextInt(3)) + "}";
            }
            case 10 -> pick("{3,1}", "{100000}", "{100001}", "{0,65535}", "{2147483648}", "{1000}{1000}", "{");
            default -> "{" + rnd.nextInt(3) + "," + rnd.nextInt(3) + "}";
        };
        return atom + base + pick("", "", "", "?", "+");
    }

    /** One character-level change: deletion, duplication, swap, insertion, replacement or truncation. */
    String mutate(String p) {
        int n = p.length();
        if (n == 0) {
            return pick(META);
        }
        int i = rnd.nextInt(n + 1);
        int j = Math.min(n, i + 1 + rnd.nextInt(Math.min(n, 6)));
        return switch (rnd.nextInt(7)) {
            case 0 -> p.substring(0, Math.min(i, n)) + p.substring(j);
            case 1 -> {
                int at = rnd.nextInt(n + 1);
                yield p.substring(0, at) + p.substring(Math.min(i, n), j) + p.substring(at);
            }
            case 2 -> {
                int a = rnd.nextInt(n);
                int b = rnd.nextInt(n);
                char[] chars = p.toCharArray();
                char t = chars[a];
                chars[a] = chars[b];
                chars[b] = t;
                yield new String(chars);
            }
            case 3 -> p.substring(0, Math.min(i, n)) + (rnd.nextInt(3) == 0 ? patternChar() : pick(META))
                    + p.substring(Math.min(i, n));
            case 4 -> {
                int at = rnd.nextInt(n);
                yield p.substring(0, at) + (rnd.nextBoolean() ? patternChar() : pick(META)) + p.substring(at + 1);
            }
            case 5 -> p.substring(0, rnd.nextInt(n));
            default -> {
                int a = rnd.nextInt(n);
                int b = Math.min(n, a + 1 + rnd.nextInt(4));
                int c = rnd.nextInt(n);
                int d = Math.min(n, c + 1 + rnd.nextInt(4));
                if (b <= c) {
                    yield p.substring(0, a) + p.substring(c, d) + p.substring(b, c) + p.substring(a, b)
                            + p.substring(d);
                }
                yield p;
            }
        };
    }

    // ---- subjects ----

    /**
     * A subject: empty, of one kind of text, mixed, lifted from the pattern, or with lone
     * surrogates at its start, middle or end.
     */
    String subject(String pattern) {
        int kind = rnd.nextInt(14);
        if (kind == 0) {
            return "";
        }
        int length = rnd.nextInt(8) == 0 ? 40 + rnd.nextInt(160) : rnd.nextInt(16);
        StringBuilder sb = new StringBuilder();
        while (sb.length() < length) {
            switch (kind) {
                case 1 -> sb.append(pick(ASCII));
                case 2 -> sb.append(rnd.nextBoolean() ? pick(BMP) : pick(ASCII));
                case 3 -> sb.append(rnd.nextBoolean() ? pick(ASTRAL) : pick(ASCII));
                case 4, 5, 6, 7, 12, 13 -> {
                    // pieces of the pattern make matches likely
                    if (pattern.isEmpty() || rnd.nextInt(4) == 0) {
                        sb.append(anyChar());
                    } else {
                        int a = rnd.nextInt(pattern.length());
                        sb.append(pattern, a, Math.min(pattern.length(), a + 1 + rnd.nextInt(4)));
                    }
                }
                default -> sb.append(anyChar());
            }
        }
        String s = sb.toString();
        if (rnd.nextInt(3) == 0) {
            String lone = pick(LONE);
            s = switch (rnd.nextInt(3)) {
                case 0 -> lone + s;
                case 1 -> s + lone;
                default -> {
                    int at = s.isEmpty() ? 0 : rnd.nextInt(s.length() + 1);
                    yield s.substring(0, at) + lone + s.substring(at);
                }
            };
        }
        return s;
    }
}
