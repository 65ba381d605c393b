package vexmar;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** findAll, results, count and OnigMatch on top of the bulk scan natives. */
class FindAllTest {
    private static final String EMOJI = "\uD83D\uDE00";

    /** Every match as "start-end", followed by "(start-end,...)" for the capture groups. */
    static String describe(List<? extends java.util.regex.MatchResult> matches) {
        return matches.stream().map(FindAllTest::describe).collect(Collectors.joining(" "));
    }

    static String describe(java.util.regex.MatchResult m) {
        StringBuilder sb = new StringBuilder().append(m.start()).append('-').append(m.end());
        if (m.groupCount() > 0) {
            sb.append('(');
            for (int g = 1; g <= m.groupCount(); g++) {
                sb.append(g > 1 ? "," : "").append(m.start(g)).append('-').append(m.end(g));
            }
            sb.append(')');
        }
        return sb.toString();
    }

    /** The same description of the raw result of onig_scan_all. */
    static String describeRaw(int[] raw) {
        assertEquals(OnigRegex.ONIG_NORMAL, raw[0]);
        int groups = raw[1];
        StringBuilder sb = new StringBuilder();
        for (int i = 2; i < raw.length; i += 2 * groups) {
            sb.append(i > 2 ? " " : "").append(raw[i]).append('-').append(raw[i + 1]);
            if (groups > 1) {
                sb.append('(');
                for (int g = 1; g < groups; g++) {
                    sb.append(g > 1 ? "," : "").append(raw[i + 2 * g]).append('-').append(raw[i + 2 * g + 1]);
                }
                sb.append(')');
            }
        }
        return sb.toString();
    }

    static List<java.util.regex.MatchResult> javaFindAll(String pattern, String subject) {
        Matcher m = Pattern.compile(pattern).matcher(subject);
        List<java.util.regex.MatchResult> out = new ArrayList<>();
        while (m.find()) {
            out.add(m.toMatchResult());
        }
        return out;
    }

    static Stream<Arguments> boundsCases() {
        return Stream.of(
                Arguments.of("a*", "baaa", "0-0 1-4 4-4"),
                Arguments.of("a*", "aab", "0-2 2-2 3-3"),
                Arguments.of("a|", "ba", "0-0 1-2 2-2"),
                Arguments.of("", "", "0-0"),
                Arguments.of("a", "", ""),
                Arguments.of("(a)|(b)", "abx", "0-1(0-1,-1--1) 1-2(-1--1,1-2)"),
                Arguments.of("(a)(x)?", "aax", "0-1(0-1,-1--1) 1-3(1-2,2-3)"),
                Arguments.of("\\Ga", "aaba", "0-1 1-2"),
                // \K in a look-behind moves only the begin: a match that ends where it was found
                // steps on like an empty one, so it is not found again, and a match found at a new
                // position is kept though its bounds equal the previous match's
                Arguments.of("((?<=\\KI)[W]?[[[}]]]{0})()", "I", "0-1(1-1,1-1)"),
                Arguments.of("(?<=\\Ka)", "aab", "0-1 1-2"),
                Arguments.of("\\Gb|(?<=a)", "ab", "1-1"),
                Arguments.of("\\Gb|(?<=\\Ka)", "ab", "0-1"),
                Arguments.of("(?<=\\K^|\\K^..)(ax|)", "ax", "0-2(0-2) 0-2(2-2)"),
                Arguments.of("a\\K", "aa", "1-1"),
                // a surrogate pair is one character: an empty match never lands between its halves
                Arguments.of("x*", "a" + EMOJI + "b", "0-0 1-1 3-3 4-4"),
                Arguments.of("x*", EMOJI + EMOJI, "0-0 2-2 4-4"),
                Arguments.of(".", "a" + EMOJI + "\u00e9", "0-1 1-3 3-4"),
                Arguments.of("\u00e9+", "a\u00e9\u00e9" + EMOJI + "\u00e9", "1-3 5-6"),
                Arguments.of("(" + EMOJI + ")|b", "a" + EMOJI + "b" + EMOJI, "1-3(1-3) 3-4(-1--1) 4-6(4-6)"),
                Arguments.of("(?<=" + EMOJI + ")\\w", EMOJI + "a\u4e2db" + EMOJI + "c", "2-3 7-8"),
                Arguments.of("(?i)stra\u00dfe", "STRASSE strasse Stra\u00dfe", "0-7 8-15 16-22"),
                // lone surrogates send the scan down the UTF-16 path; the advance rule is the same
                Arguments.of("x*", "\uD800a" + EMOJI, "0-0 1-1 2-2 4-4"),
                Arguments.of("a", "\uDC00a" + EMOJI + "a\uD800", "1-2 4-5"));
    }

    @ParameterizedTest(name = "{0} in {1}")
    @MethodSource("boundsCases")
    void findAllReportsEveryMatchWithItsGroups(String pattern, String subject, String expected) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            List<OnigMatch> matches = regex.findAll(subject);
            assertEquals(expected, describe(matches));
            assertEquals(expected, describeRaw(BulkScans.scanAll(regex, subject, 0, subject.length(), 0, null)),
                    "UTF-16 path");
            try (OnigString cached = new OnigString(subject)) {
                long before = StringPins.count();
                assertEquals(expected, describe(regex.findAll(cached)), "OnigString");
                assertEquals(matches.size(), regex.count(cached), "count of the OnigString");
                assertEquals(expected, describe(regex.findAll(cached)), "OnigString, its UTF-8 form made");
                assertEquals(0, StringPins.count() - before, "an OnigString's text is native already");
            }
            for (OnigMatch m : matches) {
                assertEquals(subject, m.subject());
                for (int g = 0; g <= m.groupCount(); g++) {
                    String expectedText = m.start(g) < 0 ? null : subject.substring(m.start(g), m.end(g));
                    assertEquals(expectedText, m.group(g), "group " + g + " of " + m);
                }
                assertEquals(m.group(0), m.group());
            }
            assertEquals(matches.size(), regex.count(subject));
        }
    }

    @Test
    void groupsOutsideTheMatchAreIndexErrors() {
        try (OnigRegex regex = OnigRegex.compile("(a)(b)?")) {
            OnigMatch m = regex.findAll("a").get(0);
            assertEquals(2, m.groupCount());
            assertNull(m.group(2));
            assertEquals(-1, m.start(2));
            assertEquals(-1, m.end(2));
            assertThrows(IndexOutOfBoundsException.class, () -> m.group(3));
            assertThrows(IndexOutOfBoundsException.class, () -> m.start(-1));
            assertThrows(IndexOutOfBoundsException.class, () -> m.end(3));
        }
    }

    @Test
    void resultListIsUnmodifiable() {
        try (OnigRegex regex = OnigRegex.compile("a")) {
            List<OnigMatch> matches = regex.findAll("aa");
            assertThrows(UnsupportedOperationException.class, () -> matches.remove(0));
        }
    }

    @Test
    void noMatchReachesBeyondTheEnd() {
        try (OnigRegex regex = OnigRegex.compile("\\W")) {
            String lone = "a\uD800";
            String pair = "a" + "\uD800\uDC00";
            for (OnigMatch m : regex.findAll(lone)) {
                assertTrue(m.end() <= lone.length(), m.start() + "-" + m.end());
                assertNotNull(m.group());
            }
            for (OnigMatch m : regex.findAll(pair, 0, 2)) {
                assertTrue(m.end() <= 2, m.start() + "-" + m.end());
            }
            try (OnigRegion region = new OnigRegion()) {
                assertEquals(1, regex.onig_search(lone, 2, 0, 2, region, 0));
                assertTrue(region.end(0) <= 2, region.toString());
            }
        }
    }

    static Stream<Arguments> windowCases() {
        return Stream.of(
                // look-behind sees the text before the window's start
                Arguments.of("(?<=a)b", "abab", 1, 4, "1-2 3-4"),
                Arguments.of("(?<!a)b", "abbab", 1, 5, "2-3"),
                // \A is the start of the string, \G the start of the scan
                Arguments.of("\\Ab", "ab", 1, 2, ""),
                Arguments.of("\\Gb", "abbab", 1, 5, "1-2 2-3"),
                // the window's end is the end of the text: nothing after it is seen, even by look-ahead
                Arguments.of("a(?=b)", "aab", 0, 2, ""),
                Arguments.of("a\\z", "aab", 0, 2, "1-2"),
                Arguments.of("a+", "aaaa", 1, 3, "1-3"),
                Arguments.of("b", "ab", 0, 1, ""),
                Arguments.of("", "abc", 1, 2, "1-1 2-2"),
                Arguments.of("x*", "abc", 3, 3, "3-3"),
                Arguments.of("a", EMOJI + "a" + EMOJI + "a", 2, 6, "2-3 5-6"),
                Arguments.of(".", EMOJI + "a" + EMOJI + "a", 3, 5, "3-5"),
                Arguments.of("(?<=" + EMOJI + ")a", EMOJI + "a" + EMOJI + "a", 2, 6, "2-3 5-6"),
                Arguments.of("\u4e2d.", "\u4e2d\u6587\u4e2d\u65e5\u4e2d", 1, 4, "2-4"));
    }

    @ParameterizedTest(name = "{0} in {1}[{2},{3})")
    @MethodSource("windowCases")
    void windowLimitsWhereMatchesAreFound(String pattern, String subject, int start, int end, String expected) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            assertEquals(expected, describe(regex.findAll(subject, start, end)));
            assertEquals(expected, describeRaw(BulkScans.scanAll(regex, subject, start, end, 0, null)), "UTF-16 path");
        }
    }

    @Test
    void namedGroupsAreLookedUpByName() {
        try (OnigRegex regex = OnigRegex.compile("(?<y>\\d+)-(?<m>\\d+)(?:-(?<d>\\d+))?")) {
            List<OnigMatch> matches = regex.findAll("2024-05 1999-12-31");
            assertEquals(2, matches.size());
            OnigMatch first = matches.get(0);
            assertEquals("2024", first.group("y"));
            assertEquals(5, first.start("m"));
            assertEquals(7, first.end("m"));
            assertNull(first.group("d"));
            assertEquals(-1, first.start("d"));
            assertEquals(-1, first.end("d"));
            assertEquals("31", matches.get(1).group("d"));
            assertEquals(16, matches.get(1).start("d"));
        }
    }

    @Test
    void duplicatedNameChoosesTheLastGroupThatMatched() {
        try (OnigRegex alternatives = OnigRegex.compile("(?<n>a)|(?<n>b)|c")) {
            List<OnigMatch> matches = alternatives.findAll("abc");
            assertEquals("a", matches.get(0).group("n"));
            assertEquals(1, matches.get(1).start("n"));
            assertEquals("b", matches.get(1).group("n"));
            assertNull(matches.get(2).group("n"));
            assertEquals(-1, matches.get(2).start("n"));
        }
        try (OnigRegex sequence = OnigRegex.compile("(?<n>a)(?<n>b)?")) {
            List<OnigMatch> matches = sequence.findAll("a ab");
            assertEquals("a", matches.get(0).group("n"));
            assertEquals("b", matches.get(1).group("n"));
            assertEquals(3, matches.get(1).start("n"));
        }
    }

    @Test
    void unknownNameIsAnArgumentError() {
        try (OnigRegex regex = OnigRegex.compile("(?<n>a)")) {
            OnigMatch m = regex.findAll("a").get(0);
            assertThrows(IllegalArgumentException.class, () -> m.group("x"));
            assertThrows(IllegalArgumentException.class, () -> m.start("x"));
            assertThrows(IllegalArgumentException.class, () -> m.end(""));
            assertThrows(NullPointerException.class, () -> m.group((String) null));
        }
        try (OnigRegex unnamed = OnigRegex.compile("(a)")) {
            OnigMatch m = unnamed.findAll("a").get(0);
            assertThrows(IllegalArgumentException.class, () -> m.group("a"));
        }
    }

    @Test
    void matchStaysReadableAfterThePatternIsClosed() {
        OnigRegex regex = OnigRegex.compile("(?<w>\\w+)");
        OnigMatch m = regex.findAll("hi there").get(1);
        regex.close();
        assertEquals("there", m.group(1));
        assertEquals("there", m.group("w"));
        assertEquals(3, m.start("w"));
    }

    static void assertInvalidHandle(Executable call) {
        IllegalStateException e = assertThrows(IllegalStateException.class, call);
        assertEquals("handle is invalid", e.getMessage());
    }

    @Test
    void releasedPatternRaisesInvalidHandle() {
        OnigRegex closed = OnigRegex.compile("a");
        closed.findAll("a");
        closed.close();
        assertInvalidHandle(() -> closed.findAll("a"));
        assertInvalidHandle(() -> closed.findAll("a", 0, 1));
        assertInvalidHandle(() -> closed.results("a"));
        assertInvalidHandle(() -> closed.count("a"));
        assertInvalidHandle(() -> BulkScans.scanAll(closed, "a", 0, 1, 0, null));
        assertInvalidHandle(() -> BulkScans.scanCount(closed, "a", 0, 1, 0, null));

        // released by the native alone, with its UTF-8 twin still cached on the object
        OnigRegex freed = OnigRegex.compile("a");
        freed.findAll("a");
        freed.onig_free();
        assertNull(BulkScans.twinFor(freed, "a"));
        assertInvalidHandle(() -> freed.findAll("a"));
        assertInvalidHandle(() -> freed.count("a"));

        OnigRegex never = new OnigRegex();
        assertInvalidHandle(() -> never.findAll("a"));
        assertInvalidHandle(() -> never.count("a"));
    }

    @Test
    void releasedTwinRaisesInvalidHandle() {
        try (OnigRegex regex = OnigRegex.compile("a"); OnigRegex twin = OnigRegex.compile("a")) {
            twin.close();
            assertInvalidHandle(() -> BulkScans.scanAll(regex, "a", 0, 1, 0, twin));
            assertInvalidHandle(() -> BulkScans.scanCount(regex, "a", 0, 1, 0, twin));
        }
    }

    @Test
    void patternRecompiledInPlaceIsScannedAsRecompiled() {
        // The allocator is free to hand the new pattern the address of the freed one.
        for (int i = 0; i < 4; i++) {
            OnigRegex regex = OnigRegex.compile("a");
            try {
                assertEquals("1-2", describe(regex.findAll("xab")));
                regex.onig_free();
                assertEquals(OnigRegex.ONIG_NORMAL, regex.onig_new("b", 0, OnigSyntaxType.RUBY, null));
                assertEquals("2-3", describe(regex.findAll("xab")), "findAll after recompile");
                assertEquals(2, regex.count("bb-"), "count after recompile");
            } finally {
                regex.close();
            }
        }
    }

    static Stream<Arguments> badWindows() {
        return Stream.of(
                Arguments.of(-1, 3), Arguments.of(0, 4), Arguments.of(2, 1), Arguments.of(4, 4),
                Arguments.of(0, -1), Arguments.of(Integer.MIN_VALUE, Integer.MAX_VALUE));
    }

    @ParameterizedTest(name = "[{0},{1}) of a 3-char subject")
    @MethodSource("badWindows")
    void windowOutsideTheSubjectIsRefused(int start, int end) {
        try (OnigRegex regex = OnigRegex.compile("a")) {
            for (String subject : new String[] {"aaa", "a\uD800a"}) {
                IndexOutOfBoundsException e =
                        assertThrows(IndexOutOfBoundsException.class, () -> regex.findAll(subject, start, end));
                assertEquals("the index is out of range", e.getMessage());
                ArrayIndexOutOfBoundsException raw = assertThrows(ArrayIndexOutOfBoundsException.class,
                        () -> BulkScans.scanAll(regex, subject, start, end, 0, BulkScans.twinFor(regex, subject)));
                assertEquals("the index is out of range", raw.getMessage());
                assertThrows(ArrayIndexOutOfBoundsException.class,
                        () -> BulkScans.scanCount(regex, subject, start, end, 0, null));
            }
        }
    }

    @Test
    void nullSubjectIsRefused() {
        try (OnigRegex regex = OnigRegex.compile("a")) {
            OnigRegex twin = BulkScans.twinFor(regex, "a");
            assertNotNull(twin);
            assertAll(
                    () -> assertThrows(NullPointerException.class, () -> regex.findAll((String) null)),
                    () -> assertThrows(NullPointerException.class, () -> regex.findAll(null, 0, 0)),
                    () -> assertThrows(NullPointerException.class, () -> regex.results(null)),
                    () -> assertThrows(NullPointerException.class, () -> regex.count((String) null)),
                    () -> assertThrows(NullPointerException.class, () -> regex.findAll((OnigString) null)),
                    () -> assertThrows(NullPointerException.class, () -> regex.count((OnigString) null)),
                    () -> assertThrows(NullPointerException.class, () -> BulkScans.scanAll(regex, null, 0, 0, 0, twin)),
                    () -> assertThrows(NullPointerException.class, () -> BulkScans.scanCount(regex, null, 0, 0, 0, null)));
        }
    }

    @Test
    void engineErrorDuringTheScanIsRaisedWithItsCode() {
        long saved = OnigRegex.onig_get_retry_limit_in_match();
        OnigRegex.onig_set_retry_limit_in_match(1000);
        try (OnigRegex regex = OnigRegex.compile("^(a+)+$")) {
            // the first line matches; the second one makes the engine give up
            String wellFormed = "aa\n" + "a".repeat(40) + "!";
            String loneSurrogate = "aa\n" + "a".repeat(40) + "!\uDC00";
            for (String subject : new String[] {wellFormed, loneSurrogate}) {
                OnigException e = assertThrows(OnigException.class, () -> regex.findAll(subject));
                assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, e.getCode());
                assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER,
                        assertThrows(OnigException.class, () -> regex.count(subject)).getCode());
                assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER,
                        assertThrows(OnigException.class, () -> regex.results(subject)).getCode());
                // the natives report the code beside the matches found before it
                int[] raw = BulkScans.scanAll(regex, subject, 0, subject.length(), 0, BulkScans.twinFor(regex, subject));
                assertArrayEquals(new int[] {OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, 2, 0, 2, 0, 2}, raw);
                assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER,
                        BulkScans.scanCount(regex, subject, 0, subject.length(), 0, BulkScans.twinFor(regex, subject)));
            }
        } finally {
            OnigRegex.onig_set_retry_limit_in_match(saved);
        }
        assertEquals(saved, OnigRegex.onig_get_retry_limit_in_match());
    }

    static Stream<Arguments> agreementCases() {
        return Stream.of(
                Arguments.of("\\w+", "one two  three"),
                Arguments.of("x*", "a" + EMOJI + "b\u00e9"),
                Arguments.of("(?<k>\\p{L})(\\d)?", "a1\u00e92\u4e2d" + EMOJI + "z"),
                Arguments.of("[^,]*", "a,,b,"),
                Arguments.of("b", "\uD800b\uDC00b"));
    }

    @ParameterizedTest(name = "{0} in {1}")
    @MethodSource("agreementCases")
    void resultsAndCountAgreeWithFindAll(String pattern, String subject) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            List<OnigMatch> all = regex.findAll(subject);
            assertTrue(all.size() > 0);
            assertEquals(describe(all), describe(regex.results(subject).collect(Collectors.toList())));
            assertEquals(all.size(), regex.count(subject));
            assertEquals(describe(all), describe(regex.findAll(subject, 0, subject.length())));
        }
    }

    static Stream<Arguments> javaRegexCases() {
        String[] patterns = {
            "\\d+", "[a-z]+", "a*", "a*?", "a+?", "a??", "(a)|(b)", "\\b\\w+\\b", "\\b", "(?<=a)b", "(?<!a)b",
            "x?", "", "(\\w)(\\d)?", "a|", "(?:ab)+", "(a)(b)?c", "\\s+", "[^,]*", "(a|ab)(c|bcd)(d*)",
            "(?=a)", "\\w(?!\\d)", "(a*)+", "(a*)*b", "(?:(a)|b)+", "([ab])\\1", "a{2,3}", "a{2,3}?", "[^a]+",
            "\\Aa", "\\z", "(?i)ab", "a++", "(?>a+)b", "\\B",
        };
        String[] subjects = {
            "a1 bb22 ccc333", "baaa", "a,,b,", "abcab c", "", "abcd abbcd aacd", "aab ab bb b", "aabba",
            "ABab aBAb", "a a\ta\n", "xyz",
        };
        List<Arguments> cases = new ArrayList<>();
        for (String p : patterns) {
            for (String s : subjects) {
                cases.add(Arguments.of(p, s));
            }
        }
        return cases.stream();
    }

    @ParameterizedTest(name = "{0} in {1}")
    @MethodSource("javaRegexCases")
    void agreesWithJavaUtilRegexWhereBothEnginesAgree(String pattern, String subject) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            List<OnigMatch> matches = regex.findAll(subject);
            List<java.util.regex.MatchResult> expected = javaFindAll(pattern, subject);
            assertEquals(describe(expected), describe(matches));
            for (int i = 0; i < matches.size(); i++) {
                for (int g = 0; g <= expected.get(i).groupCount(); g++) {
                    assertEquals(expected.get(i).group(g), matches.get(i).group(g), "match " + i + " group " + g);
                }
            }
        }
    }

    @Test
    void threadsScanOnePatternAtOnce() throws Exception {
        String subject = ("w\u00f6rd \uD83D\uDE00 " + "x".repeat(50) + " ").repeat(200);
        try (OnigRegex regex = OnigRegex.compile("(?<w>\\w+)|\uD83D\uDE00")) {
            String expected;
            try (OnigRegex reference = OnigRegex.compile("(?<w>\\w+)|\uD83D\uDE00")) {
                expected = describeRaw(BulkScans.scanAll(reference, subject, 0, subject.length(), 0, null));
            }
            // the first calls race to make the twin
            ExecutorService pool = Executors.newFixedThreadPool(4);
            try {
                List<Future<String>> results = new ArrayList<>();
                for (int i = 0; i < 16; i++) {
                    results.add(pool.submit(() -> describe(regex.findAll(subject)) + " " + regex.count(subject)));
                }
                for (Future<String> r : results) {
                    assertEquals(expected + " 600", r.get());
                }
            } finally {
                pool.shutdown();
            }
        }
    }

    /** A subject of 100,000 matches of "a". */
    private static String manyMatches(String tail) {
        return "a,".repeat(100_000) + tail;
    }

    @Test
    void bulkCallsPinTheSubjectOnce() {
        try (OnigRegex regex = OnigRegex.compile("a")) {
            String subject = manyMatches("");
            // compiling the twin pins the pattern; do it before counting
            assertNotNull(BulkScans.twinFor(regex, subject));

            long before = StringPins.count();
            assertEquals(100_000, regex.findAll(subject).size());
            assertEquals(1, StringPins.count() - before, "findAll");

            before = StringPins.count();
            assertEquals(100_000, regex.count(subject));
            assertEquals(1, StringPins.count() - before, "count");

            before = StringPins.count();
            assertEquals(50_000, regex.findAll(subject, 100_000, subject.length()).size());
            assertEquals(1, StringPins.count() - before, "findAll on a window");

            // the counter counts every pin: a single search adds one
            before = StringPins.count();
            assertEquals(0, regex.onig_search(subject, 4, 0, 4, null, 0));
            assertEquals(1, StringPins.count() - before, "onig_search");
        }
    }

    @Test
    void bulkCallsOnTheUtf16PathPinTheSubjectOnce() {
        try (OnigRegex regex = OnigRegex.compile("a")) {
            String subject = manyMatches("\uD800");
            BulkScans.twinFor(regex, "a");

            long before = StringPins.count();
            assertEquals(100_000, regex.findAll(subject).size());
            assertEquals(1, StringPins.count() - before, "findAll");

            before = StringPins.count();
            assertEquals(100_000, regex.count(subject));
            assertEquals(1, StringPins.count() - before, "count");
        }
    }
}
