package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.ConcurrentModificationException;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.regex.MatchResult;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** OnigPattern and OnigMatcher against java.util.regex where the two mean the same. */
class OnigPatternTest {
    private static final String FACE = "\uD83D\uDE00"; // U+1F600, a surrogate pair

    private final List<AutoCloseable> made = new ArrayList<>();

    private OnigPattern compile(String regex) {
        return compile(regex, 0, OnigSyntaxType.RUBY);
    }

    private OnigPattern compile(String regex, int options, OnigSyntaxType syntax) {
        OnigPattern p = OnigPattern.compile(regex, options, syntax);
        made.add(p);
        return p;
    }

    @AfterEach
    void closeAll() throws Exception {
        for (AutoCloseable c : made) {
            c.close();
        }
    }

    /** Patterns whose meaning is the same under Ruby syntax and java.util.regex, with subjects. */
    static Stream<Arguments> sameMeaning() {
        return Stream.of(
                Arguments.of("a+", "baaab aab"),
                Arguments.of("a*", "baaa"),
                Arguments.of("a", ""),
                Arguments.of("x*", ""),
                Arguments.of("", "abc"),
                Arguments.of("(a)|(b)", "xaby"),
                Arguments.of("(\\w+)@(\\w+)\\.com", "ann@x.com, bob@y.com"),
                Arguments.of("(a|ab)(c|bcd)(d*)", "abcd"),
                Arguments.of("(a|ab)(b?)", "ab"),
                Arguments.of("(?<=a)b", "abab cb"),
                Arguments.of("\\b", "one two"),
                Arguments.of("x??", "xx"),
                Arguments.of("(a*)+", "aab"),
                Arguments.of("\\d{2,3}", "1 12 1234 12345"),
                Arguments.of("[^,]*", "a,,b,"),
                Arguments.of(",", ",a,,b,,"),
                Arguments.of(".", "a" + FACE + "b"),
                Arguments.of("a*?", "aa"),
                Arguments.of("\\s+", "  lead and trail  "));
    }

    private static List<String> describe(MatchResult m) {
        List<String> out = new ArrayList<>();
        for (int g = 0; g <= m.groupCount(); g++) {
            out.add(m.start(g) + ".." + m.end(g) + "=" + m.group(g));
        }
        return out;
    }

    private static List<List<String>> javaFinds(String regex, String subject) {
        return Pattern.compile(regex).matcher(subject).results().map(OnigPatternTest::describe)
                .collect(Collectors.toList());
    }

    @ParameterizedTest(name = "{0} on {1}")
    @MethodSource("sameMeaning")
    void findMatchesLookingAtAsJavaUtilRegex(String regex, String subject) {
        OnigPattern p = compile(regex);
        Pattern j = Pattern.compile(regex);
        OnigMatcher m = p.matcher(subject);
        List<List<String>> found = new ArrayList<>();
        while (m.find()) {
            found.add(describe(m));
        }
        assertEquals(javaFinds(regex, subject), found);
        assertFalse(m.find(), "a finished scan stays finished");

        for (String whole : new String[] {subject, "", "a", "ab", "aa"}) {
            Matcher jm = j.matcher(whole);
            OnigMatcher om = p.matcher(whole);
            assertEquals(jm.matches(), om.matches(), "matches " + whole);
            if (jm.matches()) {
                assertEquals(describe(jm), describe(om), "groups of matches " + whole);
            }
            assertEquals(jm.lookingAt(), om.lookingAt(), "lookingAt " + whole);
            if (jm.lookingAt()) {
                assertEquals(describe(jm), describe(om), "groups of lookingAt " + whole);
            }
        }
        for (int start = 0; start <= subject.length(); start++) {
            Matcher jm = j.matcher(subject);
            OnigMatcher om = p.matcher(subject);
            assertEquals(jm.find(start), om.find(start), "find(" + start + ")");
            if (jm.find(start) && om.find(start)) {
                assertEquals(describe(jm), describe(om), "find(" + start + ")");
            }
        }
    }

    @ParameterizedTest(name = "{0} on {1}")
    @MethodSource("sameMeaning")
    void replaceAndSplitAsJavaUtilRegex(String regex, String subject) {
        OnigPattern p = compile(regex);
        Pattern j = Pattern.compile(regex);
        int groups = j.matcher("").groupCount();
        String replacement = "<$0" + (groups > 0 ? "|$1" : "") + "\\$\\\\>";
        assertEquals(j.matcher(subject).replaceAll(replacement), p.matcher(subject).replaceAll(replacement));
        assertEquals(j.matcher(subject).replaceFirst(replacement), p.matcher(subject).replaceFirst(replacement));
        assertEquals(j.matcher(subject).replaceAll(r -> "[" + r.group() + "]"),
                p.matcher(subject).replaceAll(r -> "[" + r.group() + "]"));
        for (int limit : new int[] {-1, 0, 1, 2, 3, 50}) {
            assertArrayEquals(j.split(subject, limit), p.split(subject, limit), "limit " + limit);
            assertArrayEquals(subject.split(regex, limit), p.split(subject, limit), "String.split limit " + limit);
        }
        assertEquals(j.splitAsStream(subject).collect(Collectors.toList()),
                p.splitAsStream(subject).collect(Collectors.toList()));

        Matcher jm = j.matcher(subject);
        OnigMatcher om = p.matcher(subject);
        StringBuilder js = new StringBuilder();
        StringBuilder os = new StringBuilder();
        while (jm.find()) {
            assertTrue(om.find());
            jm.appendReplacement(js, "{$0}");
            om.appendReplacement(os, "{$0}");
        }
        assertFalse(om.find());
        assertEquals(jm.appendTail(js).toString(), om.appendTail(os).toString());
    }

    /** What a result without a match and a second append of one match do, as java.util.regex does them. */
    @Test
    void resultsWithoutMatchAndSecondAppendsAsJavaUtilRegex() {
        OnigPattern p = compile("(a)(b)?");
        Pattern j = Pattern.compile("(a)(b)?");
        for (boolean searched : new boolean[] {false, true}) {
            Matcher jm = j.matcher("xyz");
            OnigMatcher om = p.matcher("xyz");
            if (searched) {
                assertEquals(jm.find(), om.find());
            }
            MatchResult jr = jm.toMatchResult();
            MatchResult or = om.toMatchResult();
            assertEquals(jr.groupCount(), or.groupCount());
            List<java.util.function.Function<MatchResult, Object>> reads = List.of(MatchResult::start,
                    MatchResult::end, MatchResult::group, r -> r.start(1), r -> r.end(2), r -> r.group(1),
                    r -> r.group(9), r -> r.start(-1));
            for (java.util.function.Function<MatchResult, Object> read : reads) {
                assertEquals(assertThrows(IllegalStateException.class, () -> read.apply(jr)).getMessage(),
                        assertThrows(IllegalStateException.class, () -> read.apply(or)).getMessage());
            }
            assertThrows(IllegalStateException.class, () -> ((OnigMatch) or).group("x"));
        }
        // A non-empty match appended twice; an empty one may be, in both.
        for (String regex : new String[] {"b", "", "(?=c)"}) {
            Matcher jm = Pattern.compile(regex).matcher("abc");
            OnigMatcher om = compile(regex).matcher("abc");
            assertTrue(jm.find());
            assertTrue(om.find());
            StringBuilder js = new StringBuilder();
            StringBuilder os = new StringBuilder();
            jm.appendReplacement(js, "x");
            om.appendReplacement(os, "x");
            String jAgain;
            String oAgain;
            try {
                jm.appendReplacement(js, "y");
                jAgain = js.toString();
            } catch (IndexOutOfBoundsException e) {
                jAgain = e.getMessage();
            }
            try {
                om.appendReplacement(os, "y");
                oAgain = os.toString();
            } catch (IndexOutOfBoundsException e) {
                oAgain = e.getMessage();
            }
            assertEquals(jAgain, oAgain, regex);
            assertEquals(jm.appendTail(js).toString(), om.appendTail(os).toString(), regex);
        }
        // \K puts the second match's start before the first one's end: appended once, that is no error.
        OnigMatcher kept = compile("b|(?<=\\Kb)c").matcher("abc");
        StringBuilder sb = new StringBuilder();
        while (kept.find()) {
            kept.appendReplacement(sb, "[$0]");
        }
        assertEquals(compile("b|(?<=\\Kb)c").matcher("abc").replaceAll("[$0]"), kept.appendTail(sb).toString());
    }

    /** OnigPattern.split is String.split's; OnigRegex.split keeps the engine's pieces. */
    @Test
    void theTwoSplitsDiffer() {
        Object[][] cases = {
                {",", "a,b,c", 1, List.of("a", "b,c"), List.of("a,b,c")},
                {"x*", "ab", 0, List.of("", "a", "b"), List.of("a", "b")},
                {",", "a,,b,,", 0, List.of("a", "", "b", ""), List.of("a", "", "b")},
        };
        for (Object[] c : cases) {
            OnigPattern p = compile((String) c[0]);
            assertEquals(c[3], p.regex().split((String) c[1], (Integer) c[2]));
            assertEquals(c[4], List.of(p.split((String) c[1], (Integer) c[2])));
        }
    }

    /** namedGroups: each name's group number; a name of several groups gives the last. */
    @Test
    void namedGroupsMapNamesToNumbers() {
        Object[][] cases = {
                {"(?<year>\\d+)-(?<month>\\d+)", Map.of("year", 1, "month", 2)},
                {"(?<a>x)|(?<b>y)|(?<a>z)", Map.of("a", 3, "b", 2)},
                {"(x)(y)", Map.of()},
        };
        for (Object[] c : cases) {
            OnigPattern p = compile((String) c[0]);
            assertEquals(c[1], p.namedGroups(), (String) c[0]);
            assertEquals(c[1], p.matcher("").namedGroups());
            assertThrows(UnsupportedOperationException.class, () -> p.namedGroups().put("q", 1));
        }
        // Where java.util.regex has the same groups, the numbers agree with its start(name).
        Matcher j = Pattern.compile("(?<year>\\d+)-(?<month>\\d+)").matcher("2026-12");
        assertTrue(j.find());
        OnigMatcher m = compile("(?<year>\\d+)-(?<month>\\d+)").matcher("2026-12");
        assertTrue(m.find());
        m.namedGroups().forEach((name, group) -> assertEquals(j.start(name), m.start(group), name));
    }

    @Test
    void replacementStringsAsJavaUtilRegex() {
        String regex = "(a)(b)?(c)(d)(e)(f)(g)(h)(i)(j)(k)";
        String subject = "xabcdefghijky acdefghijk";
        Pattern j = Pattern.compile(regex);
        OnigPattern p = compile(regex);
        for (String r : new String[] {"$1", "$10", "$11", "$111", "$2", "\\$1", "a\\bc", "$0$0", "x\\\\y"}) {
            assertEquals(j.matcher(subject).replaceAll(r), p.matcher(subject).replaceAll(r), r);
        }
        for (String bad : new String[] {"$", "\\", "$x", "${", "${}", "${nope}"}) {
            IllegalArgumentException expected = assertThrows(IllegalArgumentException.class,
                    () -> j.matcher(subject).replaceAll(bad));
            assertEquals(expected.getClass(),
                    assertThrows(IllegalArgumentException.class, () -> p.matcher(subject).replaceAll(bad)).getClass(),
                    bad);
        }
        OnigPattern few = compile("(a)");
        assertThrows(IndexOutOfBoundsException.class, () -> few.matcher("a").replaceAll("$2"));
        String nasty = "$1\\x$";
        assertEquals(Matcher.quoteReplacement(nasty), OnigPattern.quoteReplacement(nasty));
        assertEquals(nasty, few.matcher("a").replaceAll(OnigPattern.quoteReplacement(nasty)));
    }

    /** Named groups under every built-in syntax that has them, in replacements too. */
    @Test
    void namedGroupsUnderEverySyntaxWithThem() {
        for (OnigSyntaxType syntax : new OnigSyntaxType[] {OnigSyntaxType.RUBY, OnigSyntaxType.PERL_NG}) {
            for (String regex : new String[] {"(?<user>\\w+)@(?<host>\\w+)", "(?'user'\\w+)@(?'host'\\w+)"}) {
                try (OnigPattern p = OnigPattern.compile(regex, 0, syntax)) {
                    OnigMatcher m = p.matcher("to ann@example now");
                    assertTrue(m.find());
                    assertEquals("ann", m.group("user"));
                    assertEquals(3, m.start("user"));
                    assertEquals(14, m.end("host"));
                    assertEquals("example", m.toMatchResult().group(2));
                    assertThrows(IllegalArgumentException.class, () -> m.group("nope"));
                    assertEquals("to example=ann now", m.replaceAll("${host}=${user}"));
                }
            }
        }
        // One name on two groups: the one that took part, as a back-reference would use.
        OnigPattern shared = compile("(?<x>a)|(?<x>b)");
        OnigMatcher m = shared.matcher("b");
        assertTrue(m.find());
        assertEquals("b", m.group("x"));
        assertEquals("[b]", m.replaceAll("[${x}]"));
    }

    @Test
    void regionResetUsePatternAndState() {
        OnigPattern digits = compile("\\d+");
        OnigMatcher m = digits.matcher(new StringBuilder("a12b345c6"));
        assertThrows(IllegalStateException.class, m::group);
        m.region(2, 6);
        assertTrue(m.find());
        assertEquals("2", m.group()); // the region starts inside "12"
        assertTrue(m.find());
        assertEquals("34", m.group()); // text from the region's end on is hidden
        assertFalse(m.find());
        assertFalse(m.hasMatch());
        assertThrows(IllegalStateException.class, m::start);
        assertThrows(IndexOutOfBoundsException.class, () -> m.region(3, 2));
        assertThrows(IndexOutOfBoundsException.class, () -> m.find(10));

        // Unlike java.util.regex's anchoring bounds, ^ does not match at a region start inside a line.
        assertFalse(compile("^a").matcher("xab").region(1, 3).find());
        assertTrue(Pattern.compile("^a").matcher("xab").region(1, 3).find());
        assertTrue(compile("^a").matcher("x\nab").region(2, 4).find());

        m.reset("x9");
        assertTrue(m.find());
        assertEquals("9", m.group());
        assertThrows(IndexOutOfBoundsException.class, () -> m.group(1));

        OnigMatcher switching = digits.matcher("12ab34");
        assertTrue(switching.find());
        switching.usePattern(compile("[a-z]"));
        assertThrows(IllegalStateException.class, switching::group);
        assertTrue(switching.find());
        assertEquals(2, switching.start()); // the position is kept

        MatchResult kept = switching.toMatchResult();
        switching.reset();
        assertEquals("a", kept.group());
        assertEquals(2, compile("(a)(b)?").matcher("x").groupCount());
    }

    /** Patterns for which the lazy stream must give what findAll gives. */
    static Stream<Arguments> streamCases() {
        return Stream.of(
                Arguments.of("", "ab" + FACE + "c"),
                Arguments.of("a*", "baab" + FACE),
                Arguments.of("x*", FACE + FACE),
                Arguments.of("(?<=a)", "aaa"),
                Arguments.of("(?<=\\Ka)", "aaa"),
                Arguments.of("a\\K", "aaa"),
                Arguments.of("a\\Kb|", "abab"),
                Arguments.of("(?<=" + FACE + ")", FACE + "x" + FACE),
                Arguments.of("\\b", "one two"),
                Arguments.of(FACE + "|", "a" + FACE + FACE),
                Arguments.of("(?=(\\w))", "ab"),
                Arguments.of("^|$", "a\nb\n"),
                Arguments.of("\\X", "e\u0301" + FACE));
    }

    @ParameterizedTest(name = "{0} on {1}")
    @MethodSource("streamCases")
    void resultsGivesWhatFindAllGives(String regex, String subject) {
        OnigPattern p = compile(regex);
        List<List<String>> expected = p.regex().findAll(subject).stream().map(OnigPatternTest::describe)
                .collect(Collectors.toList());
        assertEquals(expected, p.matcher(subject).results().map(OnigPatternTest::describe).collect(Collectors.toList()));
        try (Stream<MatchResult> s = p.results(subject)) {
            assertEquals(expected, s.map(OnigPatternTest::describe).collect(Collectors.toList()));
        }
    }

    /** Where the stepping differs from java.util.regex's: not inside a surrogate pair. */
    @Test
    void emptyMatchesStepOverSurrogatePairs() {
        String subject = "a" + FACE + "b";
        assertEquals(List.of(0, 1, 3, 4), compile("").matcher(subject).results().map(MatchResult::start)
                .collect(Collectors.toList()));
        assertEquals(List.of(0, 1, 2, 3, 4), Pattern.compile("").matcher(subject).results().map(MatchResult::start)
                .collect(Collectors.toList()));
        assertEquals("-a-" + FACE + "-b-", compile("").matcher(subject).replaceAll("-"));
    }

    @Test
    void resultsIsLazy() {
        // A text whose later part makes the pattern backtrack past the retry limit: findAll fails,
        // a stream that stops early never searches that far.
        OnigPattern p = compile("(?:a|a){1,22}b|x");
        String subject = "xx" + "a".repeat(40) + "!";
        assertThrows(OnigException.class, () -> p.regex().findAll(subject));
        assertEquals(List.of("x", "x"),
                p.matcher(subject).results().limit(2).map(MatchResult::group).collect(Collectors.toList()));
        assertThrows(OnigException.class, () -> p.matcher(subject).results().count());

        OnigMatcher m = p.matcher("xxx");
        Iterator<MatchResult> it = m.results().iterator();
        it.next();
        m.reset();
        assertThrows(ConcurrentModificationException.class, it::next);
    }

    @Test
    void streamsOfASharedPatternOnManyThreads() throws Exception {
        OnigPattern p = compile("(\\w)(\\w*)|" + FACE);
        String subject = ("word " + FACE + " x ").repeat(2000);
        List<List<String>> expected = p.regex().findAll(subject).stream().map(OnigPatternTest::describe)
                .collect(Collectors.toList());
        ExecutorService pool = Executors.newFixedThreadPool(8);
        try {
            List<Future<List<List<String>>>> runs = new ArrayList<>();
            for (int t = 0; t < 16; t++) {
                runs.add(pool.submit(() -> {
                    try (Stream<MatchResult> s = p.results(subject)) {
                        return s.map(OnigPatternTest::describe).collect(Collectors.toList());
                    }
                }));
            }
            for (Future<List<List<String>>> run : runs) {
                assertEquals(expected, run.get());
            }
        } finally {
            pool.shutdown();
        }
    }

    @Test
    void predicatesAndStaticMatches() {
        OnigPattern p = compile("b+");
        assertTrue(p.asPredicate().test("abba"));
        assertFalse(p.asPredicate().test("a"));
        assertTrue(p.asMatchPredicate().test("bbb"));
        assertFalse(p.asMatchPredicate().test("abba"));
        assertTrue(OnigPattern.matches("a|ab", "ab"));
        try (OnigPattern commented = OnigPattern.compile("a|ab # the longer one", OnigRegex.ONIG_OPTION_EXTEND,
                OnigSyntaxType.RUBY)) {
            assertTrue(commented.matcher("ab").matches());
        }
        assertFalse(OnigPattern.matches("a", "ab"));
        assertEquals("b+", p.pattern());
        assertEquals("b+", p.toString());
    }

    /** Texts with every ASCII punctuation mark, white space, a \E and a surrogate pair. */
    @Test
    void quoteGivesALiteralUnderEveryBuiltInSyntax() {
        StringBuilder punctuation = new StringBuilder();
        for (char c = 0x20; c < 0x7F; c++) {
            if (!Character.isLetterOrDigit(c)) {
                punctuation.append(c);
            }
        }
        String[] texts = {punctuation.toString(), "a\\Eb\\Q\\", "\t\n#x\n", "(a)\\1", FACE + "[" + FACE + "]", "",
                "a{2}", "\\x41\\0"};
        OnigSyntaxType[] syntaxes = {OnigSyntaxType.ASIS, OnigSyntaxType.POSIX_BASIC, OnigSyntaxType.POSIX_EXTENDED,
                OnigSyntaxType.EMACS, OnigSyntaxType.GREP, OnigSyntaxType.GNU_REGEX, OnigSyntaxType.JAVA,
                OnigSyntaxType.PERL, OnigSyntaxType.PERL_NG, OnigSyntaxType.RUBY};
        for (OnigSyntaxType syntax : syntaxes) {
            for (String text : texts) {
                // ASIS has no escape, so extended mode drops its spaces and '#'.
                for (int options : syntax == OnigSyntaxType.ASIS ? new int[] {0} : new int[] {0, OnigRegex.ONIG_OPTION_EXTEND}) {
                    String quoted = OnigPattern.quote(text, syntax);
                    try (OnigPattern p = OnigPattern.compile(quoted, options, syntax)) {
                        String where = syntax + " " + text + " as " + quoted + " options " + options;
                        assertTrue(p.matcher(text).matches(), where);
                        OnigMatcher m = p.matcher("zz" + text + "zz");
                        assertTrue(m.find(), where);
                        assertEquals(text, m.group(), where);
                    }
                }
            }
        }
        assertEquals(Pattern.quote("a\\Eb"), OnigPattern.quote("a\\Eb", OnigSyntaxType.JAVA));
        assertTrue(Pattern.matches(OnigPattern.quote("a\\Eb", OnigSyntaxType.JAVA), "a\\Eb"));
    }

    /** matches() compiles its anchored form on first use: a record closed meanwhile must not matter. */
    @Test
    void aSyntaxRecordMayGoAwayBeforeTheFirstMatches() {
        OnigPattern p;
        try (OnigSyntaxType record = OnigSyntaxType.RUBY.copy()) {
            p = compile("a|ab", 0, record);
        }
        assertTrue(p.matcher("ab").matches());
        assertTrue(p.matcher("xaby").region(1, 3).matches());
        assertFalse(p.matcher("xaby").region(1, 4).matches());
    }

    @Test
    void closedPatternRefusesMatchers() {
        OnigPattern p = OnigPattern.compile("a");
        OnigMatcher m = p.matcher("a");
        p.close();
        p.close();
        Fixtures.assertInvalidHandle(assertThrows(IllegalStateException.class, m::find));
        Fixtures.assertInvalidHandle(assertThrows(IllegalStateException.class, m::matches));
        m.close();
    }
}
