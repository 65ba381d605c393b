package vexmar.examples;

import java.util.ArrayList;
import java.util.List;

/**
 * GNU grep's basic (-G) and extended (-E) regular expressions, read as GNU grep 3.8 reads them in a
 * UTF-8 locale and written out in the engine's Ruby syntax, so that the corner cases where the
 * engine's own POSIX syntaxes differ come out as in GNU grep: a leading {@code *} (BRE: a literal;
 * ERE: ignored, with a warning), {@code ^} and {@code $} as literals inside a BRE, {@code a{,2}},
 * an ERE brace that opens no interval as a literal, a stacked quantifier applying to the quantified
 * atom ({@code a+?} is greedy), bracket expressions ({@code [[=a=]]}, {@code [[.a.]]}, a backslash
 * as a literal, {@code [b-a]} refused), back-references numbered within their own pattern, and GNU
 * grep's messages for invalid patterns.
 */
final class GnuRegex {
    /** A pattern GNU grep refuses, with its message. */
    static final class PatternException extends Exception {
        private static final long serialVersionUID = 1L;

        PatternException(String message) {
            super(message);
        }
    }

    /** The deepest nesting of groups taken: the engine's own parse depth limit, where GNU grep's stack runs out. */
    private static final int MAX_DEPTH = 4096;

    /** RE_DUP_MAX: the largest count of an interval. */
    private static final int DUP_MAX = 32767;

    private static final List<String> CLASSES = List.of("alpha", "upper", "lower", "digit", "xdigit", "space",
            "print", "punct", "graph", "cntrl", "blank", "alnum");

    /** A word constituent, as GNU grep has it. */
    private static final String WORD = "[_[:alnum:]]";

    private final String p;
    private final boolean basic;
    private final boolean nullData;
    private final int groupOffset;
    private final List<String> warnings;
    private final StringBuilder out = new StringBuilder();
    private int i;
    /** Groups opened so far; the top-level branch each was opened in, and whether it is closed. */
    private final List<Integer> groupBranch = new ArrayList<>();
    private final List<Boolean> groupClosed = new ArrayList<>();
    /** The groups open now, innermost last: where each starts in the output, and its number less one. */
    private final List<Integer> groupStarts = new ArrayList<>();
    private final List<Integer> groupIndex = new ArrayList<>();
    private int depth;
    private int branch;
    /** Whether the output may look past the line it matches in (string anchors). */
    private boolean seesPastLine;
    /** Where the top-level branches begin in the pattern, and end: for matching each alone. */
    private final List<int[]> branches = new ArrayList<>();

    private GnuRegex(String p, boolean basic, boolean nullData, int groupOffset, List<String> warnings) {
        this.p = p;
        this.basic = basic;
        this.nullData = nullData;
        this.groupOffset = groupOffset;
        this.warnings = warnings;
    }

    /** A translated pattern. */
    static final class Translation {
        final String pattern;
        final int groups;
        final boolean seesPastLine;
        /** The pattern's top-level branches, each translated alone (its groups numbered from 1). */
        final List<String> branches;

        Translation(String pattern, int groups, boolean seesPastLine, List<String> branches) {
            this.pattern = pattern;
            this.groups = groups;
            this.seesPastLine = seesPastLine;
            this.branches = branches;
        }
    }

    /**
     * @param groupOffset groups before this pattern's in the regex it joins: its back-references are moved by as many
     * @param warnings takes GNU grep's warnings about the pattern
     */
    static Translation translate(String pattern, boolean basic, boolean nullData, int groupOffset,
            List<String> warnings) throws PatternException {
        GnuRegex t = new GnuRegex(pattern, basic, nullData, groupOffset, warnings);
        t.regex();
        List<String> branches = new ArrayList<>();
        if (t.branches.size() > 1) {
            for (int[] b : t.branches) {
                GnuRegex one = new GnuRegex(pattern.substring(b[0], b[1]), basic, nullData, 0, new ArrayList<>());
                try {
                    one.regex();
                    branches.add(one.out.toString());
                } catch (PatternException e) {
                    // A branch that refers to another's group: it is matched only as part of the whole.
                    branches.clear();
                    break;
                }
            }
        }
        return new Translation(t.out.toString(), t.groupBranch.size(), t.seesPastLine, branches);
    }

    /** A pattern translated on its own, its groups numbered from 1 (it was already found valid). */
    static String translateAlone(String pattern, boolean basic, boolean nullData) {
        try {
            GnuRegex t = new GnuRegex(pattern, basic, nullData, 0, new ArrayList<>());
            t.regex();
            return t.out.toString();
        } catch (PatternException e) {
            throw new IllegalStateException(e);
        }
    }

    private boolean at(String s) {
        return p.startsWith(s, i);
    }

    private void regex() throws PatternException {
        int branchStart = 0;
        boolean expressionStart = true;
        int atomStart = -1;
        boolean quantified = false;
        while (i < p.length()) {
            char c = p.charAt(i);
            // Alternation and groups.
            if (basic ? at("\\|") : c == '|') {
                i += basic ? 2 : 1;
                out.append('|');
                if (depth == 0) {
                    branches.add(new int[] {branchStart, i - (basic ? 2 : 1)});
                    branchStart = i;
                    branch++;
                }
                expressionStart = true;
                atomStart = -1;
                continue;
            }
            if (basic ? at("\\(") : c == '(') {
                if (depth == MAX_DEPTH) {
                    throw new PatternException("stack overflow");
                }
                i += basic ? 2 : 1;
                groupBranch.add(branch);
                groupClosed.add(false);
                depth++;
                atomStart = -1;
                groupStarts.add(out.length());
                groupIndex.add(groupBranch.size() - 1);
                out.append('(');
                expressionStart = true;
                continue;
            }
            if (basic ? at("\\)") : c == ')' && depth > 0) {
                if (depth == 0) {
                    throw new PatternException("Unmatched ) or \\)");
                }
                i += basic ? 2 : 1;
                depth--;
                out.append(')');
                atomStart = groupStarts.remove(groupStarts.size() - 1);
                groupClosed.set(groupIndex.remove(groupIndex.size() - 1), true);
                quantified = false;
                expressionStart = false;
                continue;
            }
            // Quantifiers.
            String quantifier = null;
            int quantifierLength = 0;
            if (c == '*') {
                quantifier = "*";
                quantifierLength = 1;
            } else if (basic ? at("\\+") || at("\\?") : c == '+' || c == '?') {
                quantifierLength = basic ? 2 : 1;
                quantifier = String.valueOf(p.charAt(i + quantifierLength - 1));
            } else if (basic ? at("\\{") : c == '{') {
                int[] counts = new int[2];
                int end = interval(counts);
                if (end >= 0) {
                    quantifierLength = end - i;
                    quantifier = "{" + counts[0] + "," + (counts[1] < 0 ? "" : Integer.toString(counts[1])) + "}";
                }
            }
            if (quantifier != null) {
                if (atomStart < 0) {
                    if (basic) {
                        // Nothing to repeat: the operator is itself a literal in a BRE.
                        atomStart = out.length();
                        literal(quantifier.startsWith("{") ? '{' : quantifier.charAt(0));
                        i += quantifier.startsWith("{") ? 2 : quantifierLength;
                        quantified = false;
                        expressionStart = false;
                        continue;
                    }
                    warnings.add((quantifier.startsWith("{") ? "{...}" : quantifier) + " at start of expression");
                    i += quantifierLength;
                    continue;
                }
                if (quantified) {
                    out.insert(atomStart, "(?:").append(')');
                }
                out.append(quantifier);
                quantified = true;
                i += quantifierLength;
                expressionStart = false;
                continue;
            }
            // Anchors.
            if (c == '^' && (!basic || expressionStart)) {
                out.append(nullData ? "\\A" : "^");
                seesPastLine |= nullData;
                i++;
                atomStart = -1;
                // In a BRE a star after a leading ^ is a literal, in an ERE it is ignored.
                expressionStart = true;
                continue;
            }
            if (c == '$' && (!basic || i + 1 == p.length() || at("$\\)") || at("$\\|"))) {
                out.append(nullData ? "\\z" : "$");
                seesPastLine |= nullData;
                i++;
                atomStart = -1;
                expressionStart = false;
                continue;
            }
            atomStart = out.length();
            quantified = false;
            expressionStart = false;
            if (c == '[') {
                bracket();
                continue;
            }
            if (c == '.') {
                out.append('.');
                i++;
                continue;
            }
            if (c == '\\') {
                escape();
                continue;
            }
            int cp = p.codePointAt(i);
            literal(cp);
            i += Character.charCount(cp);
        }
        if (depth > 0) {
            throw new PatternException("Unmatched ( or \\(");
        }
        branches.add(new int[] {branchStart, p.length()});
    }

    /**
     * Reads the interval at {@code i} into {@code counts} (max -1 for none).
     *
     * @return the index after it, or -1 when an ERE brace opens no interval (it is then a literal)
     */
    private int interval(int[] counts) throws PatternException {
        int j = i + (basic ? 2 : 1);
        int start = j;
        while (j < p.length() && isDigit(p.charAt(j))) {
            j++;
        }
        String min = p.substring(start, j);
        String max = min;
        boolean comma = j < p.length() && p.charAt(j) == ',';
        if (comma) {
            j++;
            int maxStart = j;
            while (j < p.length() && isDigit(p.charAt(j))) {
                j++;
            }
            max = p.substring(maxStart, j);
        }
        boolean closed = basic ? p.startsWith("\\}", j) : j < p.length() && p.charAt(j) == '}';
        if (!closed) {
            if (!basic) {
                return -1;
            }
            throw new PatternException(j >= p.length() || p.startsWith("\\", j) && j + 1 >= p.length()
                    ? "Unmatched \\{" : "Invalid content of \\{\\}");
        }
        if (min.isEmpty() && !comma) {
            throw new PatternException("Invalid content of \\{\\}");
        }
        counts[0] = min.isEmpty() ? 0 : parseCount(min);
        counts[1] = comma ? (max.isEmpty() ? -1 : parseCount(max)) : counts[0];
        if (counts[1] >= 0 && counts[1] < counts[0]) {
            throw new PatternException("Invalid content of \\{\\}");
        }
        return j + (basic ? 2 : 1);
    }

    private static int parseCount(String digits) throws PatternException {
        if (digits.length() > 6 || Integer.parseInt(digits) > DUP_MAX) {
            throw new PatternException("Regular expression too big");
        }
        return Integer.parseInt(digits);
    }

    private static boolean isDigit(char c) {
        return c >= '0' && c <= '9';
    }

    private void escape() throws PatternException {
        if (i + 1 >= p.length()) {
            throw new PatternException("Trailing backslash");
        }
        int cp = p.codePointAt(i + 1);
        i += 1 + Character.charCount(cp);
        switch (cp) {
            case 'w':
                out.append(WORD);
                return;
            case 'W':
                out.append("[^_[:alnum:]]");
                return;
            case 's':
                out.append("[[:space:]]");
                return;
            case 'S':
                out.append("[^[:space:]]");
                return;
            case 'b':
                out.append("\\b");
                return;
            case 'B':
                out.append("\\B");
                return;
            case '<':
                out.append("\\b(?=\\w)");
                return;
            case '>':
                out.append("\\b(?!\\w)");
                return;
            case '`':
                out.append("\\A");
                seesPastLine = true;
                return;
            case '\'':
                out.append("\\z");
                seesPastLine = true;
                return;
            default:
                break;
        }
        if (cp >= '1' && cp <= '9') {
            int n = cp - '0';
            if (n > groupBranch.size() || !groupClosed.get(n - 1) || groupBranch.get(n - 1).intValue() != branch) {
                throw new PatternException("Invalid back reference");
            }
            out.append("\\k<").append(groupOffset + n).append('>');
            return;
        }
        literal(cp);
    }

    private void literal(int cp) {
        if (cp < 0x80 && "\\^$.|?*+()[]{}/".indexOf(cp) >= 0) {
            out.append('\\');
        }
        out.appendCodePoint(cp);
    }

    /** A bracket expression: its members, written as a class of the engine's. */
    private void bracket() throws PatternException {
        int open = i;
        i++;
        if (i >= p.length() || i + 1 == p.length() && p.charAt(i) == '^') {
            throw new PatternException("Invalid regular expression");
        }
        StringBuilder cls = new StringBuilder("[");
        if (p.charAt(i) == '^') {
            cls.append('^');
            i++;
        }
        int contentStart = i;
        boolean first = true;
        while (true) {
            if (i >= p.length()) {
                throw new PatternException("Unmatched [, [^, [:, [., or [=");
            }
            char c = p.charAt(i);
            if (c == ']' && !first) {
                i++;
                break;
            }
            first = false;
            int low;
            if (c == '[' && i + 1 < p.length() && p.charAt(i + 1) == ':') {
                int close = p.indexOf(":]", i + 2);
                if (close < 0) {
                    throw new PatternException("Unmatched [, [^, [:, [., or [=");
                }
                String name = p.substring(i + 2, close);
                if (!CLASSES.contains(name)) {
                    throw new PatternException("Invalid character class name");
                }
                cls.append("[:").append(name).append(":]");
                i = close + 2;
                continue;
            }
            low = member();
            if (i + 1 < p.length() && p.charAt(i) == '-' && p.charAt(i + 1) != ']') {
                i++;
                int high = member();
                if (high < low) {
                    throw new PatternException("Invalid range end");
                }
                classChar(cls, low);
                cls.append('-');
                classChar(cls, high);
            } else {
                classChar(cls, low);
            }
        }
        // GNU grep refuses what is likely a class written without its outer brackets.
        String content = p.substring(contentStart, i - 1);
        if (open + 1 == contentStart && content.matches(":[A-Za-z]+:")) {
            throw new PatternException("character class syntax is [[:space:]], not [:space:]");
        }
        out.append(cls).append(']');
    }

    /** One character of a bracket expression: itself, or a collating element or equivalence class of one character. */
    private int member() throws PatternException {
        char c = p.charAt(i);
        if (c == '[' && i + 1 < p.length() && (p.charAt(i + 1) == '.' || p.charAt(i + 1) == '=')) {
            char kind = p.charAt(i + 1);
            int close = p.indexOf(kind + "]", i + 2);
            if (close < 0) {
                throw new PatternException("Unmatched [, [^, [:, [., or [=");
            }
            String element = p.substring(i + 2, close);
            if (element.isEmpty() || element.codePointCount(0, element.length()) != 1) {
                throw new PatternException("Invalid collation character");
            }
            i = close + 2;
            return element.codePointAt(0);
        }
        int cp = p.codePointAt(i);
        i += Character.charCount(cp);
        return cp;
    }

    private static void classChar(StringBuilder cls, int cp) {
        if ("\\]^-[&".indexOf(cp) >= 0) {
            cls.append('\\');
        }
        cls.appendCodePoint(cp);
    }
}
