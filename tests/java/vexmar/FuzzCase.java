package vexmar;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;

/**
 * One fuzz case: the engine-wide settings it runs under, a syntax, compile options, a pattern,
 * its subjects, and the seed of the choices made while the natives are driven (indices, limits,
 * region operations). A case is derived from the run's seed and its index alone, so that it can be
 * made again; the minimiser changes its pattern and subjects and keeps the rest.
 */
final class FuzzCase {
    static final String[] BUILT_IN_NAMES = {"ASIS", "POSIX_BASIC", "POSIX_EXTENDED", "EMACS", "GREP", "GNU_REGEX",
        "JAVA", "PERL", "PERL_NG", "RUBY"};
    static final OnigSyntaxType[] BUILT_INS = {OnigSyntaxType.ASIS, OnigSyntaxType.POSIX_BASIC,
        OnigSyntaxType.POSIX_EXTENDED, OnigSyntaxType.EMACS, OnigSyntaxType.GREP, OnigSyntaxType.GNU_REGEX,
        OnigSyntaxType.JAVA, OnigSyntaxType.PERL, OnigSyntaxType.PERL_NG, OnigSyntaxType.RUBY};

    static final int SYN_OP_VARIABLE_META_CHARACTERS = 1;
    private static final int[] META_CHARS = {'\\', '.', '*', '?', '+', '#', '%', '!', 0, 'a', 0xe9, 0x1F600, '('};

    // Options that mean something at compile time, and those that mean something to a search.
    private static final int[] COMPILE_OPTIONS = {OnigRegex.ONIG_OPTION_IGNORECASE, OnigRegex.ONIG_OPTION_EXTEND,
        OnigRegex.ONIG_OPTION_MULTILINE, OnigRegex.ONIG_OPTION_SINGLELINE, OnigRegex.ONIG_OPTION_FIND_LONGEST,
        OnigRegex.ONIG_OPTION_FIND_NOT_EMPTY, OnigRegex.ONIG_OPTION_NEGATE_SINGLE_LINE,
        OnigRegex.ONIG_OPTION_DONT_CAPTURE_GROUP, OnigRegex.ONIG_OPTION_CAPTURE_GROUP,
        OnigRegex.ONIG_OPTION_IGNORECASE_IS_ASCII, OnigRegex.ONIG_OPTION_WORD_IS_ASCII,
        OnigRegex.ONIG_OPTION_DIGIT_IS_ASCII, OnigRegex.ONIG_OPTION_SPACE_IS_ASCII,
        OnigRegex.ONIG_OPTION_POSIX_IS_ASCII, OnigRegex.ONIG_OPTION_TEXT_SEGMENT_EXTENDED_GRAPHEME_CLUSTER,
        OnigRegex.ONIG_OPTION_TEXT_SEGMENT_WORD, OnigRegex.ONIG_OPTION_POSIX_REGION,
        OnigRegex.ONIG_OPTION_CHECK_VALIDITY_OF_STRING, OnigRegex.ONIG_OPTION_NOTBOL};
    static final int[] SEARCH_OPTIONS = {OnigRegex.ONIG_OPTION_NOTBOL, OnigRegex.ONIG_OPTION_NOTEOL,
        OnigRegex.ONIG_OPTION_NOT_BEGIN_STRING, OnigRegex.ONIG_OPTION_NOT_END_STRING,
        OnigRegex.ONIG_OPTION_NOT_BEGIN_POSITION, OnigRegex.ONIG_OPTION_FIND_NOT_EMPTY,
        OnigRegex.ONIG_OPTION_FIND_LONGEST, OnigRegex.ONIG_OPTION_CHECK_VALIDITY_OF_STRING,
        OnigRegex.ONIG_OPTION_POSIX_REGION, 1 << 25};
    private static final int[] CASE_FOLDS = {OnigRegex.ONIGENC_CASE_FOLD_MIN, OnigRegex.ONIGENC_CASE_FOLD_ASCII_ONLY,
        OnigRegex.ONIGENC_CASE_FOLD_TURKISH_AZERI, OnigRegex.ONIGENC_CASE_FOLD_TURKISH_AZERI
                | OnigRegex.ONIGENC_CASE_FOLD_MIN, 0};

    final long index;

    // engine-wide settings for the case
    long retryInMatch;
    long retryInSearch;
    int stackLimit;
    int defaultCaseFold;
    int parseDepth; // 0: left as it is
    boolean syntaxAsDefault; // make the case's syntax the engine default and compile with ONIG_SYNTAX_DEFAULT

    // the syntax: a built-in one (record == false) or a record made from a base
    int base; // index into BUILT_INS, -1 for an empty record
    boolean record;
    int op;
    int op2;
    int behavior;
    int syntaxOptions;
    int[] metaChars; // null: not set

    boolean deluxe;
    int options;
    int caseFold;
    String pattern;
    List<String> subjects = new ArrayList<>();
    long opsSeed;

    private FuzzCase(long index) {
        this.index = index;
    }

    /** A copy whose pattern and subjects the minimiser may change. */
    FuzzCase copy() {
        FuzzCase c = new FuzzCase(index);
        c.retryInMatch = retryInMatch;
        c.retryInSearch = retryInSearch;
        c.stackLimit = stackLimit;
        c.defaultCaseFold = defaultCaseFold;
        c.parseDepth = parseDepth;
        c.syntaxAsDefault = syntaxAsDefault;
        c.base = base;
        c.record = record;
        c.op = op;
        c.op2 = op2;
        c.behavior = behavior;
        c.syntaxOptions = syntaxOptions;
        c.metaChars = metaChars == null ? null : metaChars.clone();
        c.deluxe = deluxe;
        c.options = options;
        c.caseFold = caseFold;
        c.pattern = pattern;
        c.subjects = new ArrayList<>(subjects);
        c.opsSeed = opsSeed;
        return c;
    }

    /** The seed of case {@code index} of the run with {@code runSeed} (SplitMix64). */
    static long caseSeed(long runSeed, long index) {
        long z = runSeed + 0x9E3779B97F4A7C15L * (index + 1);
        z = (z ^ (z >>> 30)) * 0xBF58476D1CE4E5B9L;
        z = (z ^ (z >>> 27)) * 0x94D049BB133111EBL;
        return z ^ (z >>> 31);
    }

    static int randomOptions(Random rnd, int[] pool, int maxBits) {
        int bits = 0;
        int n = rnd.nextInt(maxBits + 1);
        for (int i = 0; i < n; i++) {
            bits |= pool[rnd.nextInt(pool.length)];
        }
        return bits;
    }

    static FuzzCase generate(long runSeed, long index) {
        Random rnd = new Random(caseSeed(runSeed, index));
        FuzzCase c = new FuzzCase(index);
        c.retryInMatch = new long[] {5_000, 50_000, 500_000}[rnd.nextInt(3)];
        c.retryInSearch = new long[] {50_000, 200_000, 1_000_000}[rnd.nextInt(3)];
        c.stackLimit = new int[] {1_000, 10_000, 100_000, 1_000_000}[rnd.nextInt(4)];
        c.defaultCaseFold = CASE_FOLDS[rnd.nextInt(CASE_FOLDS.length)];
        c.parseDepth = rnd.nextInt(10) == 0 ? 1 + rnd.nextInt(100) : 0;

        int kind = rnd.nextInt(20);
        if (kind < 12) {
            c.base = rnd.nextInt(2) == 0 ? 9 : rnd.nextInt(BUILT_INS.length); // Ruby half of the time
        } else {
            c.record = true;
            c.base = kind == 19 ? -1 : rnd.nextInt(BUILT_INS.length);
            // half of the records are Ruby with capture history and nothing else changed
            boolean clean = c.base >= 0 && rnd.nextBoolean();
            if (clean) {
                c.base = 9;
            }
            OnigSyntaxType base = c.base < 0 ? null : BUILT_INS[c.base];
            c.op = (base == null ? 0 : base.onig_get_syntax_op()) ^ (clean ? 0 : flips(rnd));
            c.op2 = (base == null ? 0 : base.onig_get_syntax_op2()) ^ (clean ? 0 : flips(rnd));
            if (clean || rnd.nextInt(4) != 0) {
                c.op2 |= OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY;
            }
            c.behavior = (base == null ? 0 : base.onig_get_syntax_behavior()) ^ (clean ? 0 : flips(rnd));
            c.syntaxOptions = (base == null ? 0 : base.onig_get_syntax_options())
                    | (rnd.nextInt(4) == 0 ? randomOptions(rnd, COMPILE_OPTIONS, 2) : 0);
            if ((c.op & SYN_OP_VARIABLE_META_CHARACTERS) != 0 || rnd.nextInt(4) == 0) {
                c.metaChars = new int[6];
                for (int i = 0; i < 6; i++) {
                    c.metaChars[i] = META_CHARS[rnd.nextInt(META_CHARS.length)];
                }
            }
        }
        c.syntaxAsDefault = rnd.nextInt(12) == 0;

        c.deluxe = rnd.nextInt(3) == 0;
        c.options = rnd.nextInt(40) == 0 ? rnd.nextInt() : randomOptions(rnd, COMPILE_OPTIONS, 2);
        c.caseFold = rnd.nextInt(20) == 0 ? rnd.nextInt() : CASE_FOLDS[rnd.nextInt(CASE_FOLDS.length)];

        FuzzGrammar grammar = new FuzzGrammar(rnd,
                c.record && (c.op2 & OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY) != 0);
        c.pattern = grammar.pattern();
        int subjects = 1 + rnd.nextInt(3);
        for (int i = 0; i < subjects; i++) {
            c.subjects.add(grammar.subject(c.pattern));
        }
        c.opsSeed = rnd.nextLong();
        return c;
    }

    private static int flips(Random rnd) {
        return switch (rnd.nextInt(4)) {
            case 0 -> 1 << rnd.nextInt(32);
            case 1 -> rnd.nextInt() & rnd.nextInt() & rnd.nextInt();
            default -> 0;
        };
    }

    String syntaxName() {
        if (!record) {
            return BUILT_IN_NAMES[base];
        }
        return (base < 0 ? "empty record" : "record copied from " + BUILT_IN_NAMES[base]) + String.format(
                " op=0x%08x op2=0x%08x behavior=0x%08x options=0x%08x", op, op2, behavior, syntaxOptions)
                + (metaChars == null ? "" : " meta=" + java.util.Arrays.toString(metaChars));
    }

    String describe() {
        StringBuilder sb = new StringBuilder();
        sb.append("syntax ").append(syntaxName()).append(syntaxAsDefault ? " (as the engine default)" : "");
        sb.append('\n');
        sb.append(deluxe ? "onig_new_deluxe" : "onig_new").append(String.format(" options=0x%08x", options));
        if (deluxe) {
            sb.append(String.format(" caseFold=0x%08x", caseFold));
        }
        sb.append('\n');
        sb.append("pattern ").append(literal(pattern)).append('\n');
        for (int i = 0; i < subjects.size(); i++) {
            sb.append("subject#").append(i).append(' ').append(literal(subjects.get(i))).append('\n');
        }
        sb.append(String.format("settings retryInMatch=%d retryInSearch=%d stackLimit=%d defaultCaseFold=0x%x"
                + " parseDepth=%d opsSeed=0x%x", retryInMatch, retryInSearch, stackLimit, defaultCaseFold, parseDepth,
                opsSeed));
        return sb.toString();
    }

    /** {@code s} as a Java string literal. */
    static String literal(String s) {
        StringBuilder sb = new StringBuilder("\"");
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c == '"' || c == '\\') {
                sb.append('\\').append(c);
            } else if (c >= 0x20 && c < 0x7f) {
                sb.append(c);
            } else if (c == '\n') {
                sb.append("\\n");
            } else {
                sb.append(String.format("\\u%04x", (int) c));
            }
        }
        return sb.append('"').toString();
    }
}
