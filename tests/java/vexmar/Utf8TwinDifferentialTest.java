package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The UTF-8 twin of a pattern must find exactly what the pattern finds on the UTF-16 text. Every
 * case runs three ways: findAll (the twin whenever the text allows it), onig_scan_all without a twin
 * (the UTF-16 path), and a loop of onig_search calls with the same advance rule.
 */
class Utf8TwinDifferentialTest {
    private static final long SEED = 0x7E57_0F_7714L;
    private static final int PATTERNS = 2500;
    private static final int SUBJECTS_PER_PATTERN = 3;

    private static final String[] ASCII = {"a", "b", "c", "x", "A", "B", "k", "K", "s", "S", "i", "I", "f", "1",
        "7", " ", "-", "_", "\n"};
    private static final String[] LATIN1 = {"\u00e9", "\u00c9", "\u00df", "\u00fc", "\u00dc", "\u00f1", "\u00ff",
        "\u00e0", "\u00b5"};
    // long s, Kelvin sign, sigmas, dotted and dotless i, the fi ligature, a title-case digraph, capital sharp s
    private static final String[] FOLDING = {"\u017f", "\u212a", "\u03a3", "\u03c3", "\u03c2", "\u0130", "\u0131",
        "\ufb01", "\u01c5", "\u1e9e"};
    private static final String[] CJK = {"\u4e2d", "\u6587", "\u65e5", "\u672c", "\u8a9e", "\u3042", "\u30a2"};
    // emoji, a mathematical letter, a Deseret case pair, a CJK extension B ideograph
    private static final String[] ASTRAL = {"\uD83D\uDE00", "\uD83D\uDE03", "\uD835\uDC9C", "\uD801\uDC00",
        "\uD801\uDC28", "\uD840\uDC00"};
    private static final String[] ALL = concat(ASCII, LATIN1, FOLDING, CJK, ASTRAL);
    private static final String[][] SUBJECT_POOLS = {
        ASCII, concat(ASCII, LATIN1), concat(CJK, new String[] {"a", " ", "1"}), concat(ASTRAL, ASCII),
        concat(LATIN1, FOLDING, ASCII), ALL,
    };

    // compile options the twin must be given as well
    private static final int[] EXTRA_OPTIONS = {OnigRegex.ONIG_OPTION_MULTILINE, OnigRegex.ONIG_OPTION_EXTEND,
        OnigRegex.ONIG_OPTION_FIND_NOT_EMPTY, OnigRegex.ONIG_OPTION_CAPTURE_GROUP,
        OnigRegex.ONIG_OPTION_NEGATE_SINGLE_LINE, OnigRegex.ONIG_OPTION_IGNORECASE_IS_ASCII,
        OnigRegex.ONIG_OPTION_WORD_IS_ASCII, OnigRegex.ONIG_OPTION_DIGIT_IS_ASCII, OnigRegex.ONIG_OPTION_SPACE_IS_ASCII,
        OnigRegex.ONIG_OPTION_POSIX_IS_ASCII};

    private static String[] concat(String[]... parts) {
        return Arrays.stream(parts).flatMap(Arrays::stream).toArray(String[]::new);
    }

    /** What one way of scanning found: the status (0 or an engine error) and the flat group bounds. */
    record Scan(int status, int groups, int[] bounds) {
        int matches() {
            return bounds.length / (2 * groups);
        }

        @Override
        public boolean equals(Object o) {
            return o instanceof Scan s && s.status == status && s.groups == groups && Arrays.equals(s.bounds, bounds);
        }

        @Override
        public int hashCode() {
            return 31 * status + Arrays.hashCode(bounds);
        }

        @Override
        public String toString() {
            StringBuilder sb = new StringBuilder("status ").append(status).append(':');
            for (int i = 0; i < bounds.length; i += 2) {
                sb.append(i % (2 * groups) == 0 ? " | " : " ").append(bounds[i]).append('-').append(bounds[i + 1]);
            }
            return sb.toString();
        }
    }

    static Scan viaFindAll(OnigRegex regex, String s, int start, int end) {
        int groups = regex.onig_number_of_captures() + 1;
        List<OnigMatch> matches;
        try {
            matches = regex.findAll(s, start, end);
        } catch (OnigException e) {
            return new Scan(e.getCode(), groups, new int[0]);
        }
        int[] bounds = new int[matches.size() * 2 * groups];
        int i = 0;
        for (OnigMatch m : matches) {
            assertEquals(groups - 1, m.groupCount());
            for (int g = 0; g < groups; g++) {
                bounds[i++] = m.start(g);
                bounds[i++] = m.end(g);
            }
        }
        return new Scan(0, groups, bounds);
    }

    static Scan viaUtf16(OnigRegex regex, String s, int start, int end) {
        int[] raw = BulkScans.scanAll(regex, s, start, end, 0, null);
        int[] bounds = raw[0] < 0 ? new int[0] : Arrays.copyOfRange(raw, 2, raw.length);
        return new Scan(raw[0], raw[1], bounds);
    }

    /** The search loop of {@link ScanOracle}: what every bulk scan must find. */
    static Scan viaSearchLoop(OnigRegex regex, String s, int start, int end) {
        int groups = regex.onig_number_of_captures() + 1;
        try (OnigRegion region = new OnigRegion()) {
            int[] found = ScanOracle.searchLoop(regex, s, start, end, region, p -> { });
            return new Scan(found[0], groups, Arrays.copyOfRange(found, 1, found.length));
        }
    }

    /** True when [0, end) has no lone surrogate and start does not split a pair: the twin can run. */
    static boolean twinCanRun(String s, int start, int end) {
        if (start > 0 && start < end && Character.isLowSurrogate(s.charAt(start))
                && Character.isHighSurrogate(s.charAt(start - 1))) {
            return false;
        }
        for (int i = 0; i < end; i++) {
            char c = s.charAt(i);
            if (Character.isHighSurrogate(c)) {
                if (i + 1 >= end || !Character.isLowSurrogate(s.charAt(i + 1))) {
                    return false;
                }
                i++;
            } else if (Character.isLowSurrogate(c)) {
                return false;
            }
        }
        return true;
    }

    static String escape(String s) {
        StringBuilder sb = new StringBuilder("\"");
        s.chars().forEach(c -> {
            if (c >= 0x20 && c < 0x7f && c != '"') {
                sb.append((char) c);
            } else {
                sb.append(String.format("\\u%04X", c));
            }
        });
        return sb.append('"').toString();
    }

    /**
     * Differences between the three ways found so far, and matches reaching outside the window, each
     * described well enough to reproduce it.
     */
    static final class Report {
        final List<String> differences = new ArrayList<>();
        final List<String> outside = new ArrayList<>();
        int compiled;
        int cases;
        int twinCases;
        int twinCasesWithNonAsciiMatches;

        void compare(String label, OnigRegex regex, String s, int start, int end) {
            cases++;
            boolean twin = BulkScans.twinFor(regex, s) != null && twinCanRun(s, start, end);
            Scan normal = viaFindAll(regex, s, start, end);
            Scan utf16 = viaUtf16(regex, s, start, end);
            Scan loop = viaSearchLoop(regex, s, start, end);
            if (twin) {
                twinCases++;
                if (normal.matches() > 0 && s.chars().anyMatch(c -> c >= 0x80)) {
                    twinCasesWithNonAsciiMatches++;
                }
            }
            String where = label + " subject " + escape(s) + " window [" + start + ", " + end + ")"
                    + (twin ? " (twin)" : " (UTF-16 only)");
            for (int i = 0; i < normal.bounds.length; i++) {
                int b = normal.bounds[i];
                boolean matchStart = i % (2 * normal.groups) == 0;
                if (b != -1 && (b < 0 || b > end || (matchStart && b < start))) {
                    outside.add(where + "\n    findAll: " + normal);
                    break;
                }
            }
            if (!normal.equals(utf16) || !utf16.equals(loop)) {
                differences.add(where + "\n    findAll:       " + normal + "\n    onig_scan_all: " + utf16
                        + "\n    search loop:   " + loop);
                return;
            }
            int count = BulkScans.scanCount(regex, s, start, end, 0, BulkScans.twinFor(regex, s));
            int expectedCount = normal.status < 0 ? normal.status : normal.matches();
            if (count != expectedCount) {
                differences.add(where + "\n    onig_scan_count: " + count + ", findAll: " + normal);
            }
            if (start == 0 && end == s.length() && normal.status == 0 && regex.count(s) != normal.matches()) {
                differences.add(where + "\n    count: " + regex.count(s) + ", findAll: " + normal);
            }
        }

        void assertNone() {
            if (!differences.isEmpty()) {
                fail(differences.size() + " of " + cases + " cases differ:\n"
                        + String.join("\n", differences.subList(0, Math.min(25, differences.size()))));
            }
        }

        void assertInsideWindows() {
            if (!outside.isEmpty()) {
                fail(outside.size() + " of " + cases + " cases match outside the window:\n"
                        + String.join("\n", outside.subList(0, Math.min(25, outside.size()))));
            }
        }
    }

    /**
     * A few characters of one kind (ASCII, Latin-1, case-folding, CJK, astral, mixed) that a pattern
     * and its subjects are mostly made of, so that matches are common.
     */
    static String[] alphabet(Random rnd) {
        String[] pool = SUBJECT_POOLS[rnd.nextInt(SUBJECT_POOLS.length)];
        String[] letters = new String[3 + rnd.nextInt(4)];
        for (int i = 0; i < letters.length; i++) {
            letters[i] = i == 0 ? ASCII[rnd.nextInt(4)] : pool[rnd.nextInt(pool.length)];
        }
        return letters;
    }

    /** Patterns of a small grammar over the characters the subjects are made of. */
    static final class PatternGenerator {
        private final Random rnd;
        private String[] alphabet;
        private int groups;
        private final List<String> names = new ArrayList<>();
        private boolean namedMode;

        PatternGenerator(Random rnd) {
            this.rnd = rnd;
        }

        String next(String[] letters) {
            alphabet = letters;
            groups = 0;
            names.clear();
            namedMode = rnd.nextInt(3) == 0;
            String body = alternation(2);
            return rnd.nextInt(8) == 0 ? "(?i)" + body : body;
        }

        private String pick(String... choices) {
            return choices[rnd.nextInt(choices.length)];
        }

        private String alternation(int depth) {
            int branches = rnd.nextInt(5) == 0 ? 2 + rnd.nextInt(2) : 1;
            StringBuilder sb = new StringBuilder();
            for (int i = 0; i < branches; i++) {
                sb.append(i > 0 ? "|" : "").append(rnd.nextInt(12) == 0 ? "" : sequence(depth));
            }
            return sb.toString();
        }

        private String sequence(int depth) {
            int n = 1 + rnd.nextInt(3);
            StringBuilder sb = new StringBuilder();
            for (int i = 0; i < n; i++) {
                sb.append(piece(depth));
            }
            return sb.toString();
        }

        private String piece(int depth) {
            int kind = rnd.nextInt(depth > 0 ? 18 : 12);
            switch (kind) {
                case 0, 1, 2, 3, 4:
                    return quantified(literal());
                case 5:
                    return quantified(literal() + literal());
                case 6, 7:
                    return quantified(charClass());
                case 8:
                    return quantified(pick("\\w", "\\W", "\\d", "\\s", "\\S", "\\h", "\\p{L}", "\\p{Lu}", "\\X",
                            "\\R", "\\O", "\\N", "\\p{Greek}", "\\p{^Han}"));
                case 9:
                    return quantified(".");
                case 10:
                    return pick("^", "$", "\\A", "\\z", "\\Z", "\\b", "\\B", "\\G", "\\K", "\\y", "\\Y");
                case 11:
                    return backReference();
                case 12, 13:
                    return quantified(group(depth));
                case 14:
                    return pick("(?=", "(?!") + alternation(depth - 1) + ")";
                case 15:
                    return pick("(?<=", "(?<!") + lookBehindBody() + ")";
                case 16:
                    return quantified(pick("(?:", "(?>", "(?i:", "(?-i:", "(?~", "(?W:", "(?D:", "(?S:", "(?P:")
                            + alternation(depth - 1) + ")");
                default:
                    return conditionalOrCall(depth);
            }
        }

        private String literal() {
            String c = rnd.nextInt(4) != 0 ? alphabet[rnd.nextInt(alphabet.length)] : ALL[rnd.nextInt(ALL.length)];
            if (rnd.nextInt(10) == 0) {
                return "\\x{" + Integer.toHexString(c.codePointAt(0)) + "}";
            }
            return c.equals("\n") ? "\\n" : c.equals(" ") && rnd.nextBoolean() ? "\\ " : c;
        }

        private String charClass() {
            StringBuilder sb = new StringBuilder("[");
            if (rnd.nextInt(4) == 0) {
                sb.append('^');
            }
            int n = 1 + rnd.nextInt(3);
            for (int i = 0; i < n; i++) {
                switch (rnd.nextInt(4)) {
                    case 0 -> sb.append(pick("a-c", "A-Z", "\u00e0-\u00ff", "\u4e00-\u9fa5", "\uD83D\uDE00-\uD83D\uDE0E",
                            "\uD801\uDC00-\uD801\uDC0F", "0-9", "\u03b1-\u03c9"));
                    case 1 -> sb.append(pick("\\w", "\\d", "\\s", "\\W", "[:alpha:]", "[:upper:]", "[:punct:]"));
                    default -> {
                        String c = literal();
                        sb.append(c.equals("-") ? "\\-" : c);
                    }
                }
            }
            return sb.append(']').toString();
        }

        private String group(int depth) {
            if (namedMode) {
                String name = pick("n1", "n1", "n2", "n3");
                names.add(name);
                return "(?<" + name + ">" + alternation(depth - 1) + ")";
            }
            groups++;
            return "(" + alternation(depth - 1) + ")";
        }

        private String backReference() {
            if (namedMode && !names.isEmpty()) {
                return "\\k<" + names.get(rnd.nextInt(names.size())) + ">";
            }
            if (!namedMode && groups > 0) {
                return "\\" + (1 + rnd.nextInt(groups));
            }
            return literal();
        }

        /** A conditional on an earlier group, or a call of one. */
        private String conditionalOrCall(int depth) {
            String ref = namedMode ? (names.isEmpty() ? null : "<" + names.get(rnd.nextInt(names.size())) + ">")
                    : (groups == 0 ? null : String.valueOf(1 + rnd.nextInt(groups)));
            if (ref == null) {
                return literal();
            }
            if (rnd.nextBoolean()) {
                return "(?(" + ref + ")" + sequence(depth - 1) + "|" + sequence(depth - 1) + ")";
            }
            return "\\g" + (ref.startsWith("<") ? ref : "<" + ref + ">");
        }

        private String lookBehindBody() {
            int branches = rnd.nextInt(3) == 0 ? 2 : 1;
            StringBuilder sb = new StringBuilder();
            for (int i = 0; i < branches; i++) {
                sb.append(i > 0 ? "|" : "");
                int n = 1 + rnd.nextInt(2);
                for (int k = 0; k < n; k++) {
                    sb.append(switch (rnd.nextInt(4)) {
                        case 0 -> charClass();
                        case 1 -> pick("\\w", "\\d", "\\s", ".");
                        default -> literal();
                    });
                }
            }
            return sb.toString();
        }

        private String quantified(String atom) {
            if (rnd.nextInt(100) >= 35) {
                return atom;
            }
            String base = pick("*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}");
            int modifier = rnd.nextInt(4);
            if (modifier == 0) {
                return atom + base + "?";
            }
            if (modifier == 1 && base.length() == 1) {
                return atom + base + "+";
            }
            return atom + base;
        }
    }

    /**
     * A subject mostly of the pattern's letters, the rest from one pool; some repeat a part, as it is
     * or upper-cased (so that back-references and case folding find something).
     */
    static String subject(Random rnd, String[] letters) {
        String[] pool = SUBJECT_POOLS[rnd.nextInt(SUBJECT_POOLS.length)];
        StringBuilder sb = new StringBuilder();
        int n = rnd.nextInt(20);
        for (int i = 0; i < n; i++) {
            sb.append(rnd.nextInt(5) != 0 ? letters[rnd.nextInt(letters.length)] : pool[rnd.nextInt(pool.length)]);
        }
        if (rnd.nextInt(3) == 0 && sb.length() > 0) {
            String part = sb.toString();
            sb.append(rnd.nextBoolean() ? part : part.toUpperCase(java.util.Locale.ROOT));
        }
        return sb.toString();
    }

    /** Scans of the generated patterns and subjects, fixed by the seed. */
    static Report scanGeneratedCorpus() {
        Random rnd = new Random(SEED);
        PatternGenerator generator = new PatternGenerator(rnd);
        OnigSyntaxType[] syntaxes = {OnigSyntaxType.RUBY, OnigSyntaxType.RUBY, OnigSyntaxType.RUBY,
            OnigSyntaxType.PERL_NG, OnigSyntaxType.JAVA};
        Report report = new Report();
        for (int attempt = 0; attempt < PATTERNS; attempt++) {
            String[] letters = alphabet(rnd);
            String pattern = generator.next(letters);
            OnigSyntaxType syntax = syntaxes[rnd.nextInt(syntaxes.length)];
            int options = rnd.nextInt(8) == 0 ? OnigRegex.ONIG_OPTION_IGNORECASE : OnigRegex.ONIG_OPTION_NONE;
            if (rnd.nextInt(6) == 0) {
                options |= EXTRA_OPTIONS[rnd.nextInt(EXTRA_OPTIONS.length)];
            }
            OnigRegex regex;
            try {
                regex = OnigRegex.compile(pattern, options, syntax);
            } catch (OnigException refused) {
                continue;
            }
            report.compiled++;
            try {
                String label = "pattern " + escape(pattern) + " options " + options + " syntax "
                        + (syntax == OnigSyntaxType.RUBY ? "RUBY" : syntax == OnigSyntaxType.JAVA ? "JAVA" : "PERL_NG");
                for (int k = 0; k < SUBJECTS_PER_PATTERN; k++) {
                    String s = subject(rnd, letters);
                    if (rnd.nextInt(8) == 0) {
                        int at = rnd.nextInt(s.length() + 1);
                        s = s.substring(0, at) + (rnd.nextBoolean() ? "\uD800" : "\uDC00") + s.substring(at);
                    }
                    report.compare(label, regex, s, 0, s.length());
                    int start = rnd.nextInt(s.length() + 1);
                    int end = start + rnd.nextInt(s.length() - start + 1);
                    report.compare(label, regex, s, start, end);
                }
            } finally {
                regex.close();
            }
        }
        return report;
    }

    @Test
    void generatedPatternsFindTheSameOnBothPaths() {
        Report report = scanGeneratedCorpus();
        report.assertNone();
        assertTrue(report.compiled > PATTERNS * 3 / 4, "only " + report.compiled + " patterns compiled");
        assertTrue(report.twinCases > report.cases / 2, report.twinCases + " of " + report.cases + " used the twin");
        assertTrue(report.twinCasesWithNonAsciiMatches > 1000,
                report.twinCasesWithNonAsciiMatches + " twin cases matched in non-ASCII text");
    }

    /** java.util.regex's flags that the generated patterns are compiled with through OnigPattern. */
    private static final int[] JAVA_FLAGS = {java.util.regex.Pattern.CASE_INSENSITIVE,
        java.util.regex.Pattern.CASE_INSENSITIVE | java.util.regex.Pattern.UNICODE_CASE,
        java.util.regex.Pattern.UNICODE_CHARACTER_CLASS, java.util.regex.Pattern.MULTILINE,
        java.util.regex.Pattern.DOTALL, java.util.regex.Pattern.COMMENTS};

    /** The twin of a pattern compiled with java.util.regex's flags (their syntax record, their case folding). */
    @Test
    void javaFlagPatternsFindTheSameOnBothPaths() {
        Random rnd = new Random(SEED + 1);
        PatternGenerator generator = new PatternGenerator(rnd);
        Report report = new Report();
        for (int attempt = 0; attempt < PATTERNS / 4; attempt++) {
            String[] letters = alphabet(rnd);
            String pattern = generator.next(letters);
            int flags = rnd.nextInt(3) == 0 ? 0 : JAVA_FLAGS[rnd.nextInt(JAVA_FLAGS.length)];
            OnigPattern compiled;
            try {
                compiled = OnigPattern.compile(pattern, flags);
            } catch (OnigException refused) {
                continue;
            }
            report.compiled++;
            try (compiled) {
                String label = "pattern " + escape(pattern) + " flags " + flags;
                for (int k = 0; k < SUBJECTS_PER_PATTERN; k++) {
                    String s = subject(rnd, letters);
                    report.compare(label, compiled.regex(), s, 0, s.length());
                    int start = rnd.nextInt(s.length() + 1);
                    report.compare(label, compiled.regex(), s, start, start + rnd.nextInt(s.length() - start + 1));
                }
            }
        }
        // What the flags' syntax adds to the engine's Java syntax.
        String[] subjects = {"a\r\nb\n\u00e9\u0301c\u2028\uD83D\uDC4D\uD83C\uDFFD\r", "xx\u0085yy\n\n", "aab\u00e9\u00e9"};
        for (String pattern : new String[] {"\\R", "\\X", "\\X\\R?", "(?<c>.)\\k<c>", "\\w\\X"}) {
            try (OnigPattern compiled = OnigPattern.compile(pattern, 0)) {
                for (String s : subjects) {
                    for (int start = 0; start <= s.length(); start += 3) {
                        report.compare("pattern " + escape(pattern), compiled.regex(), s, start, s.length());
                    }
                }
            }
        }
        report.assertNone();
        report.assertInsideWindows();
        assertTrue(report.compiled > PATTERNS / 8, "only " + report.compiled + " patterns compiled");
        assertTrue(report.twinCases > report.cases / 2, report.twinCases + " of " + report.cases + " used the twin");
    }

    @Test
    void generatedMatchesStayInsideTheWindow() {
        scanGeneratedCorpus().assertInsideWindows();
    }

    static Stream<Arguments> utf16OnlySubjects() {
        String e = "\uD83D\uDE00";
        return Stream.of(
                Arguments.of("x*", "\uD800a" + e + "\uDC00"),
                Arguments.of(".", "a\uD800b\uDC00" + e + "\uD800"),
                Arguments.of("\\w+", "ab\uDC00cd\uD800\u00e9\u00e9"),
                Arguments.of("[^a]", "\uDC00a\uD800" + e),
                Arguments.of("(?i)\u00df|(\\p{L})\\1", "SS\uD800\u00e9\u00e9ss"),
                Arguments.of("(?<=\\W)\\w|", "a\uD800b" + e + "c"),
                Arguments.of("\\b", "\uDC00word\uD800word"));
    }

    @ParameterizedTest(name = "{0} in {1}")
    @MethodSource("utf16OnlySubjects")
    void loneSurrogatesInTheSubjectAreScannedAsUtf16(String pattern, String subject) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            assertNotNull(BulkScans.twinFor(regex, subject), "the pattern has a twin; the subject decides");
            Report report = new Report();
            report.compare("pattern " + escape(pattern), regex, subject, 0, subject.length());
            for (int start = 0; start <= subject.length(); start++) {
                report.compare("pattern " + escape(pattern), regex, subject, start, subject.length());
            }
            report.assertNone();
            assertEquals(0, report.twinCases);
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("windowPatterns")
    void windowsThatSplitASurrogatePair(String pattern) {
        String e = "\uD83D\uDE00";
        String subject = "a" + e + "b" + e + e;
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            Report report = new Report();
            for (int start = 0; start <= subject.length(); start++) {
                for (int end = start; end <= subject.length(); end++) {
                    report.compare("pattern " + escape(pattern), regex, subject, start, end);
                }
            }
            report.assertNone();
            assertTrue(report.twinCases > 0 && report.twinCases < report.cases);
        }
    }

    static Stream<String> windowPatterns() {
        return Stream.of(".", "x*", "\\W", "(?<=a).", "\\X", "[^b]+", "\\b|\uD83D\uDE00");
    }

    /**
     * Patterns, whether they hold escapes whose engine meaning depends on the encoding, and whether
     * they still do once compile() has rewritten the Java-style escapes into code points (which is
     * the text the twin is made from).
     */
    static Stream<Arguments> escapes() {
        return Stream.of(
                Arguments.of("\\x41\\x00", true, false),
                Arguments.of("\\x41", true, false),
                Arguments.of("[\\x41-\\x5a]", true, false),
                Arguments.of("\\101\\000", true, false),
                Arguments.of("\\0", true, false),
                Arguments.of("\\cA", true, true),
                Arguments.of("\\C-a", true, true),
                Arguments.of("\\M-a", true, true),
                Arguments.of("(a)[\\1]", true, false),
                Arguments.of("\\12", true, false),
                Arguments.of("\\x", true, false),
                Arguments.of("\\x{41}", false, false),
                Arguments.of("[\\x{41}-\\x{5a}]", false, false),
                Arguments.of("\\u0041", false, false),
                Arguments.of("(a)\\1", false, false),
                Arguments.of("\\\\x41", false, false),
                Arguments.of("[]x]\\k<n>", false, false),
                Arguments.of("\u00e9\\w+", false, false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("escapes")
    void escapesThatDenoteEncodingBytesKeepTheScanOnUtf16(String pattern, boolean dependent,
            boolean dependentAfterRewrite) {
        assertEquals(dependent, PatternReader.hasEncodingDependentEscapes(pattern, 0, OnigSyntaxType.RUBY));
        OnigRegex regex;
        try {
            regex = OnigRegex.compile(pattern);
        } catch (OnigException notAPatternOnUtf16) {
            return;
        }
        try {
            String subject = "xAy\u00e9A\\x41\u0001a\n" + "\uD83D\uDE00A\u0000\n";
            assertEquals(!dependentAfterRewrite, BulkScans.twinFor(regex, subject) != null);
            Report report = new Report();
            report.compare("pattern " + escape(pattern), regex, subject, 0, subject.length());
            report.assertNone();
        } finally {
            regex.close();
        }
    }

    /** Patterns and the window [start, end) of "\uD83D\uDE00_" or "a_" they are scanned in. */
    static Stream<Arguments> multilineDotStars() {
        return Stream.of(
                Arguments.of("(?m)(?![^\uD83D\uDE00]).*", "\uD83D\uDE00_", 2, 3, true),
                Arguments.of("(?m)\\z.*", "a_", 1, 2, true),
                Arguments.of("(?m)\\b.*", "a_", 1, 2, true),
                Arguments.of("(?im:\\z.*)", "a_", 1, 2, true),
                Arguments.of("(?i-m)\\z.*", "a_", 1, 2, false),
                Arguments.of("\\z.*", "a_", 1, 2, false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("multilineDotStars")
    void aMultilineDotStarKeepsTheScanOnUtf16(String pattern, String subject, int start, int end, boolean refused) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            assertEquals(refused, BulkScans.twinFor(regex, subject) == null);
            // The window's scan answers as the engine's own search on the UTF-16 text does.
            assertArrayEquals(BulkScans.scanAll(regex, subject, start, end, 0, null),
                    BulkScans.scanAll(regex, subject, start, end, 0, BulkScans.twinFor(regex, subject)));
            assertEquals(BulkScans.scanAll(regex, subject, start, end, 0, null).length > 2 ? 1 : 0,
                    regex.findAll(subject, start, end).size());
        }
    }

    @Test
    void escapeDependenceAloneDecides() {
        // Through compile(), \x41\x00 is "A" and NUL, on both encodings, so the twin may scan it;
        // through the natives it keeps the engine's byte meaning, "A" as a UTF-16LE unit.
        try (OnigRegex regex = OnigRegex.compile("\\x41\\x00")) {
            assertNotNull(BulkScans.twinFor(regex, "A"));
            assertEquals(2, regex.count("xA\u0000yA\u0000A"));
        }
        try (OnigRegex raw = new OnigRegex(); OnigRegion region = new OnigRegion()) {
            assertEquals(OnigRegex.ONIG_NORMAL, raw.onig_new("\\x41\\x00", 0, OnigSyntaxType.RUBY, null));
            int expected = OnigRegex.useUnicodeLittleUnmarked() ? 1 : -1;
            assertEquals(expected, raw.onig_search("xA", 2, 0, 2, region, 0));
        }
    }

    @Test
    void patternsOutsideCompileHaveNoTwin() {
        String pattern = "(?i)\\w+\u00e9|\uD83D\uDE00";
        String subject = "ab\u00c9 \uD83D\uDE00 x\u00e9";
        try (OnigSyntaxType record = OnigSyntaxType.RUBY.copy()) {
            try (OnigRegex regex = OnigRegex.compile(pattern, 0, record);
                    OnigRegex builtIn = OnigRegex.compile(pattern)) {
                assertNull(BulkScans.twinFor(regex, subject), "syntax record");
                assertNotNull(BulkScans.twinFor(builtIn, subject));
                assertEquals(viaFindAll(builtIn, subject, 0, subject.length()),
                        viaFindAll(regex, subject, 0, subject.length()));
                Report report = new Report();
                report.compare("record " + escape(pattern), regex, subject, 0, subject.length());
                report.assertNone();
            }
        }
        try (OnigRegex raw = new OnigRegex()) {
            assertEquals(0, raw.onig_new(pattern, 0, OnigSyntaxType.RUBY, null));
            assertNull(BulkScans.twinFor(raw, subject), "onig_new");
            assertEquals(3, raw.findAll(subject).size());
        }
    }

    @Test
    void twinKeepsThePatternsCaseFoldFlag() {
        int saved = OnigRegex.onig_get_default_case_fold_flag();
        try {
            OnigRegex.onig_set_default_case_fold_flag(0);
            // compiled without multi-char folding; the twin is made after the default changes back
            try (OnigRegex single = OnigRegex.compile("(?i)\u00df")) {
                OnigRegex.onig_set_default_case_fold_flag(saved);
                String subject = "ss SS \u00df \u1e9e";
                assertNotNull(BulkScans.twinFor(single, subject));
                Scan twin = viaFindAll(single, subject, 0, subject.length());
                assertEquals(viaUtf16(single, subject, 0, subject.length()), twin);
                // without multi-char folding only the sharp s itself matches
                assertArrayEquals(new int[] {6, 7}, twin.bounds());
            }
            try (OnigRegex multi = OnigRegex.compile("(?i)\u00df")) {
                OnigRegex.onig_set_default_case_fold_flag(0);
                String subject = "ss SS \u00df \u1e9e";
                assertNotNull(BulkScans.twinFor(multi, subject));
                Scan twin = viaFindAll(multi, subject, 0, subject.length());
                assertEquals(viaUtf16(multi, subject, 0, subject.length()), twin);
                assertEquals(4, twin.matches());
            }
        } finally {
            OnigRegex.onig_set_default_case_fold_flag(saved);
        }
    }

    static Stream<Arguments> longestMatches() {
        return Stream.of(
                Arguments.of("\\S{0,2}", OnigSyntaxType.RUBY, "a\u01c5Ka\u01c5x\u03c2\u00f1x\u00f1\u00f1\u00f1"),
                Arguments.of("\u672c[^\u672cA-Z]", OnigSyntaxType.PERL_NG,
                        "\u03a3\u672c\u65e5xx\u03a3\u672caaax\u03a3xa\u672c\u03a3x\u30a2"),
                Arguments.of("\\w\\w", OnigSyntaxType.RUBY, "a\u00e9b\u4e2d"));
    }

    @ParameterizedTest(name = "{0} in {2}")
    @MethodSource("longestMatches")
    void findLongestChoosesTheSameMatchesOnBothPaths(String pattern, OnigSyntaxType syntax, String subject) {
        try (OnigRegex regex = OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_FIND_LONGEST, syntax)) {
            Report report = new Report();
            report.compare("pattern " + escape(pattern) + " FIND_LONGEST", regex, subject, 0, subject.length());
            report.compare("pattern " + escape(pattern) + " FIND_LONGEST", regex, subject, 1, subject.length());
            report.assertNone();
        }
    }

    static Stream<Arguments> multiLineDotStarAfterAnchorLookAround() {
        return Stream.of(
                Arguments.of("(?!\\A).*", OnigRegex.ONIG_OPTION_MULTILINE, "BI"),
                Arguments.of("(?!\\G).*I", OnigRegex.ONIG_OPTION_MULTILINE, "aI\u00e9I"),
                Arguments.of("(?<!\\G).*I", OnigRegex.ONIG_OPTION_MULTILINE, "BII"),
                Arguments.of("(?!\\A)(?m:.*)I", OnigRegex.ONIG_OPTION_NONE, "BII"));
    }

    @ParameterizedTest(name = "{0} options {1} in {2}")
    @MethodSource("multiLineDotStarAfterAnchorLookAround")
    void multiLineDotStarAfterAnchorLookAroundFindsTheSameOnBothPaths(String pattern, int options, String subject) {
        try (OnigRegex regex = OnigRegex.compile(pattern, options, OnigSyntaxType.RUBY)) {
            Report report = new Report();
            report.compare("pattern " + escape(pattern) + " options " + options, regex, subject, 0, subject.length());
            report.assertNone();
        }
    }

    static Stream<Arguments> surrogateCodePoints() {
        return Stream.of(
                Arguments.of("\\uD83D\\uDE00", OnigSyntaxType.RUBY),
                Arguments.of("\\uD83D\\uDE00", OnigSyntaxType.JAVA),
                Arguments.of("\\x{D83D}\\x{DE00}", OnigSyntaxType.RUBY),
                Arguments.of("a\\x{D83D}\\x{DE00}|b", OnigSyntaxType.PERL_NG));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("surrogateCodePoints")
    void surrogateCodePointEscapesFindTheSameOnBothPaths(String pattern, OnigSyntaxType syntax) {
        try (OnigRegex regex = OnigRegex.compile(pattern, 0, syntax)) {
            String subject = "a\uD83D\uDE00b\uD83D\uDE00";
            Report report = new Report();
            report.compare("pattern " + escape(pattern), regex, subject, 0, subject.length());
            report.assertNone();
        }
    }
}
