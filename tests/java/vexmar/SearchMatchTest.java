package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static vexmar.Fixtures.assertInvalidHandle;
import static vexmar.Fixtures.assertOutOfRange;
import static vexmar.Fixtures.bounds;

import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class SearchMatchTest extends TrackedResources {
    private static final int NOT_POSITION = 2147483647;
    private static final String GRIN = "\uD83D\uDE00"; // one code point, two chars
    private static final String WINK = "\uD83D\uDE09";

    /** Ruby syntax with capture history, so that every search with a region refreshes its node. */
    private static OnigSyntaxType history;

    @BeforeAll
    static void makeHistorySyntax() {
        history = OnigSyntaxType.RUBY.copy();
        history.onig_set_syntax_op2(history.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
    }

    @AfterAll
    static void freeHistorySyntax() {
        history.close();
    }

    private OnigRegex regex(String pattern) {
        return keep(OnigRegex.compile(pattern));
    }

    private OnigRegex historyRegex(String pattern) {
        return keep(OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_NONE, history));
    }

    // Search

    static Stream<Arguments> searches() {
        return Stream.of(
                // pattern, subject, end, start, range, result, begin and end of the whole match
                Arguments.of("a", "abc", 3, 0, 3, 0, 0, 1),
                // A window inside the string: the result still counts from the string's start.
                Arguments.of("b", "abcb", 4, 2, 4, 3, 3, 4),
                Arguments.of("ab", "abab", 4, 1, 4, 2, 2, 4),
                Arguments.of("b", "abcb", 4, 1, 2, 1, 1, 2),
                Arguments.of("c", "abcb", 4, 0, 1, -1, 0, 0),
                // Text before the window is still the subject's: anchors and look-behind see it.
                Arguments.of("^b", "ab", 2, 1, 2, -1, 0, 0),
                Arguments.of("(?<=a)b", "ab", 2, 1, 2, 1, 1, 2),
                // Backward: range below start; the match nearest to start wins.
                Arguments.of("a", "aXaXa", 5, 4, 0, 4, 4, 5),
                Arguments.of("a", "aXaXa", 5, 3, 0, 2, 2, 3),
                Arguments.of("a", "aXaXa", 5, 3, 1, 2, 2, 3),
                Arguments.of("a", "XXaXX", 5, 1, 0, -1, 0, 0),
                Arguments.of("a+", "aaXaa", 5, 5, 0, 4, 4, 5),
                // Empty matches at k return k.
                Arguments.of("x*", "abc", 3, 2, 3, 2, 2, 2),
                Arguments.of("x*", "abc", 3, 3, 3, 3, 3, 3),
                Arguments.of("$", "abc", 3, 0, 3, 3, 3, 3),
                Arguments.of("", "", 0, 0, 0, 0, 0, 0),
                // An end before the string's length is the subject's end.
                Arguments.of("c", "abc", 2, 0, 2, -1, 0, 0),
                Arguments.of("ab$", "abc", 2, 0, 2, 0, 0, 2),
                Arguments.of("a.*", "abcd", 2, 0, 2, 0, 0, 2),
                Arguments.of("$", "abc", 1, 0, 1, 1, 1, 1),
                // Surrogate pairs: positions are chars, a pair counts two.
                Arguments.of(".", GRIN + "x", 3, 0, 3, 0, 0, 2),
                Arguments.of("x", GRIN + "x", 3, 0, 3, 2, 2, 3),
                Arguments.of(WINK, "a" + GRIN + WINK, 5, 0, 5, 3, 3, 5),
                Arguments.of(".+", "a" + GRIN + WINK + "b", 6, 1, 6, 1, 1, 6),
                Arguments.of(".", "a" + GRIN, 3, 1, 0, 1, 1, 3),
                Arguments.of("(?<=" + GRIN + ")b", GRIN + "b", 3, 2, 3, 2, 2, 3),
                // An end that splits a pair: the high half left alone is one character, and no match
                // reaches past the end.
                Arguments.of("a.*", "a" + GRIN + "b", 2, 0, 2, 0, 0, 2),
                Arguments.of("\\W", "a\uD800", 2, 0, 2, 1, 1, 2),
                Arguments.of("a\\W", "a" + GRIN + "b", 2, 0, 2, 0, 0, 2));
    }

    @ParameterizedTest(name = "/{0}/ on \"{1}\" end {2} start {3} range {4}")
    @MethodSource("searches")
    void searchReturnsTheMatchStartInTheString(String pattern, String subject, int end, int start, int range,
            int expected, int matchBegin, int matchEnd) {
        OnigRegex regex = regex(pattern);
        OnigRegion region = region();
        assertEquals(expected, regex.onig_search(subject, end, start, range, region, OnigRegex.ONIG_OPTION_NONE));
        if (expected >= 0) {
            assertEquals(matchBegin, region.begin(0));
            assertEquals(matchEnd, region.end(0));
        }
        // Without a region the engine gives the same answer.
        assertEquals(expected, regex.onig_search(subject, end, start, range, null, OnigRegex.ONIG_OPTION_NONE));
    }

    // Match

    @ParameterizedTest(name = "/{0}/ on \"{1}\" end {2} at {3}")
    @CsvSource({
        // pattern, subject, end, at, length
        "ab,     xab,   3, 1,  2",
        "ab,     xab,   3, 0, -1",
        "b+,     abbbc, 5, 1,  3",
        "b+,     abbbc, 3, 1,  2",
        "a$,     ab,    1, 0,  1",
        "a$,     ab,    2, 0, -1",
        "x*,     abc,   3, 2,  0",
        "x*,     abc,   3, 3,  0",
        "$,      ab,    2, 2,  0",
        "(?<=a)b, ab,   2, 1,  1",
    })
    void matchReturnsTheLengthInChars(String pattern, String subject, int end, int at, int expected) {
        OnigRegex regex = regex(pattern);
        OnigRegion region = region();
        assertEquals(expected, regex.onig_match(subject, end, at, region, OnigRegex.ONIG_OPTION_NONE));
        if (expected >= 0) {
            assertEquals(at, region.begin(0));
            assertEquals(at + expected, region.end(0));
        }
        assertEquals(expected, regex.onig_match(subject, end, at, null, OnigRegex.ONIG_OPTION_NONE));
    }

    @Test
    void matchCountsSurrogatePairsAsTwoChars() {
        OnigRegex regex = regex("(.)(.)");
        OnigRegion region = region();
        String subject = "x" + GRIN + WINK;
        assertEquals(4, regex.onig_match(subject, 5, 1, region, 0));
        assertArrayEquals(new int[] {3, 1, 5, 1, 3, 3, 5}, bounds(region));
        // At the low half of a pair nothing is a character.
        assertEquals(-1, regex("\\A.").onig_match(subject, 5, 2, region, 0));
    }

    @Test
    void emptyMatchSearchGivesItsPositionAndMatchGivesZero() {
        OnigRegex regex = regex("(?=c)");
        OnigRegion region = region();
        assertEquals(2, regex.onig_search("abc", 3, 0, 3, region, 0));
        assertArrayEquals(new int[] {1, 2, 2}, bounds(region));
        assertEquals(0, regex.onig_match("abc", 3, 2, region, 0));
        assertArrayEquals(new int[] {1, 2, 2}, bounds(region));
    }

    @Test
    void unmatchedGroupsReadAsNotPosition() {
        OnigRegex regex = regex("(a)|(b)(c)?");
        OnigRegion region = region();
        assertEquals(1, regex.onig_search("xb", 2, 0, 2, region, 0));
        assertArrayEquals(new int[] {4, 1, 2, NOT_POSITION, NOT_POSITION, 1, 2, NOT_POSITION, NOT_POSITION},
                bounds(region));
        assertEquals(1, regex.onig_match("xb", 2, 1, region, 0));
        assertArrayEquals(new int[] {4, 1, 2, NOT_POSITION, NOT_POSITION, 1, 2, NOT_POSITION, NOT_POSITION},
                bounds(region));
    }

    @Test
    void optionBitsReachTheEngine() {
        OnigRegion region = region();
        assertEquals(0, regex("^a").onig_search("ab", 2, 0, 2, region, OnigRegex.ONIG_OPTION_NONE));
        assertEquals(-1, regex("^a").onig_search("ab", 2, 0, 2, region, OnigRegex.ONIG_OPTION_NOTBOL));
        assertEquals(-1, regex("x*").onig_search("abc", 3, 0, 3, region, OnigRegex.ONIG_OPTION_FIND_NOT_EMPTY));
        assertEquals(1, regex("a$").onig_match("a", 1, 0, region, OnigRegex.ONIG_OPTION_NONE));
        assertEquals(-1, regex("a$").onig_match("a", 1, 0, region, OnigRegex.ONIG_OPTION_NOTEOL));
    }

    @ParameterizedTest(name = "match {0}")
    @ValueSource(booleans = {false, true})
    void posixRegionOptionLeavesTheRegionRecordIntact(boolean match) {
        OnigRegex regex = regex("(a)(b)(c)(d)");
        // Not kept for release: a record that the engine wrote over cannot be freed safely.
        OnigRegion region = new OnigRegion();
        Integer result = null;
        RuntimeException refused = null;
        try {
            result = match ? regex.onig_match("xabcd", 5, 1, region, OnigRegex.ONIG_OPTION_POSIX_REGION)
                    : regex.onig_search("xabcd", 5, 0, 5, region, OnigRegex.ONIG_OPTION_POSIX_REGION);
        } catch (RuntimeException e) {
            refused = e;
        }
        // Either the option is refused and the region untouched, or the region is filled as usual.
        int count = region.count();
        int allocated = region.allocated();
        boolean intact = count == (refused == null ? 5 : 0) && allocated >= count;
        if (!intact) {
            region.handle = 0;
        }
        assertTrue(intact, "count " + count + ", allocated " + allocated + ", refused " + refused);
        if (refused == null) {
            assertEquals(match ? 4 : 1, result);
            assertArrayEquals(new int[] {5, 1, 5, 1, 2, 2, 3, 3, 4, 4, 5}, bounds(region));
        }
        region.close();
    }

    @Test
    void engineErrorsComeBackUnchanged() {
        long saved = OnigRegex.onig_get_retry_limit_in_match();
        OnigRegex regex = historyRegex("(?:a|a)+(?=b)");
        OnigRegion region = region();
        String subject = "a".repeat(30);
        try {
            OnigRegex.onig_set_retry_limit_in_match(100);
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER,
                    regex.onig_search(subject, 30, 0, 30, region, 0));
            assertNull(region.getNode());
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, regex.onig_match(subject, 30, 0, region, 0));
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, regex.onig_match(subject, 30, 0, null, 0));
        } finally {
            OnigRegex.onig_set_retry_limit_in_match(saved);
        }
    }

    // The region argument

    @Test
    void mismatchWithARegionStillRefreshesItsNode() {
        OnigRegex regex = historyRegex("(?@a)+");
        OnigRegion region = region();
        assertEquals(1, regex.onig_search("baa", 3, 0, 3, region, 0));
        assertNotNull(region.getNode());
        assertEquals(-1, regex.onig_search("bbb", 3, 0, 3, region, 0));
        assertNull(region.getNode());

        assertEquals(2, regex.onig_match("baa", 3, 1, region, 0));
        assertNotNull(region.getNode());
        assertEquals(-1, regex.onig_match("baa", 3, 0, region, 0));
        assertNull(region.getNode());
    }

    @Test
    void nullRegionLeavesOtherRegionsAlone() {
        OnigRegex regex = historyRegex("(?@a)+");
        OnigRegion region = region();
        assertEquals(1, regex.onig_search("baa", 3, 0, 3, region, 0));
        OnigCaptureTreeNode node = region.getNode();
        int[] before = bounds(region);
        assertEquals(2, regex.onig_search("bbaaa", 5, 0, 5, null, 0));
        assertEquals(-1, regex.onig_search("bbb", 3, 0, 3, null, 0));
        assertEquals(3, regex.onig_match("bbaaa", 5, 2, null, 0));
        assertArrayEquals(before, bounds(region));
        assertSame(node, region.getNode());
    }

    @Test
    void releasedRegionIsRefusedBeforeTheEngineRuns() {
        OnigRegex regex = regex("a");
        OnigRegion released = new OnigRegion();
        released.onig_region_free(1);
        long pinned = StringPins.count();

        DirectCalls.Outcome<Integer> search = DirectCalls.onigSearch(regex, "ba", 2, 0, 2, released, 0);
        assertInvalidHandle(search.thrown);
        assertEquals(0, search.value);
        DirectCalls.Outcome<Integer> match = DirectCalls.onigMatch(regex, "ba", 2, 1, released, 0);
        assertInvalidHandle(match.thrown);
        assertEquals(0, match.value);
        assertInvalidHandle(assertThrows(IllegalStateException.class,
                () -> regex.onig_search("ba", 2, 0, 2, released, 0)));
        // The subject was never pinned, so the engine never saw it.
        assertEquals(pinned, StringPins.count());
        assertNull(released.getNode());
        assertEquals(0, released.handle);
    }

    @Test
    void releasedPatternIsRefused() {
        OnigRegex regex = OnigRegex.compile("a");
        regex.close();
        OnigRegion region = region();
        long pinned = StringPins.count();
        DirectCalls.Outcome<Integer> search = DirectCalls.onigSearch(regex, "a", 1, 0, 1, region, 0);
        assertInvalidHandle(search.thrown);
        assertEquals(0, search.value);
        DirectCalls.Outcome<Integer> match = DirectCalls.onigMatch(regex, "a", 1, 0, region, 0);
        assertInvalidHandle(match.thrown);
        assertEquals(0, match.value);
        assertEquals(pinned, StringPins.count());
        assertEquals(0, region.count());
    }

    // Indices outside the subject, and a null subject

    static Stream<Arguments> searchIndicesOutsideTheSubject() {
        // Subject "abcd", length 4: end, start, range.
        return Stream.of(
                Arguments.of(-1, 0, 0),
                Arguments.of(5, 0, 0),
                Arguments.of(Integer.MAX_VALUE, 0, 4),
                Arguments.of(Integer.MIN_VALUE, 0, 0),
                Arguments.of(4, -1, 4),
                Arguments.of(4, 5, 0),
                Arguments.of(2, 3, 0),
                Arguments.of(4, Integer.MIN_VALUE, 4),
                Arguments.of(4, 0, -1),
                Arguments.of(4, 0, 5),
                Arguments.of(2, 0, 3),
                Arguments.of(4, 4, Integer.MIN_VALUE),
                Arguments.of(4, 0, Integer.MAX_VALUE));
    }

    @ParameterizedTest(name = "end {0} start {1} range {2}")
    @MethodSource("searchIndicesOutsideTheSubject")
    void searchRefusesIndicesOutsideTheSubject(int end, int start, int range) {
        OnigRegex regex = historyRegex("(?@b)");
        OnigRegion region = region();
        assertEquals(1, regex.onig_search("abcd", 4, 0, 4, region, 0));
        int[] before = bounds(region);
        OnigCaptureTreeNode node = region.getNode();
        assertNotNull(node);
        long pinned = StringPins.count();

        DirectCalls.Outcome<Integer> outcome = DirectCalls.onigSearch(regex, "abcd", end, start, range, region, 0);
        assertOutOfRange(outcome.thrown);
        assertEquals(0, outcome.value);
        assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class,
                () -> regex.onig_search("abcd", end, start, range, region, 0)));
        assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class,
                () -> regex.onig_search("abcd", end, start, range, null, 0)));

        assertEquals(pinned, StringPins.count(), "the subject was handed out");
        assertArrayEquals(before, bounds(region));
        assertSame(node, region.getNode());
    }

    @ParameterizedTest(name = "end {0} at {1}")
    @CsvSource({"-1, 0", "5, 0", "2147483647, 0", "-2147483648, 0", "4, -1", "4, 5", "2, 3", "4, -2147483648",
        "4, 2147483647"})
    void matchRefusesIndicesOutsideTheSubject(int end, int at) {
        OnigRegex regex = historyRegex("(?@b)");
        OnigRegion region = region();
        assertEquals(1, regex.onig_match("abcd", 4, 1, region, 0));
        int[] before = bounds(region);
        OnigCaptureTreeNode node = region.getNode();
        assertNotNull(node);
        long pinned = StringPins.count();

        DirectCalls.Outcome<Integer> outcome = DirectCalls.onigMatch(regex, "abcd", end, at, region, 0);
        assertOutOfRange(outcome.thrown);
        assertEquals(0, outcome.value);
        assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class,
                () -> regex.onig_match("abcd", end, at, region, 0)));
        assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class,
                () -> regex.onig_match("abcd", end, at, null, 0)));

        assertEquals(pinned, StringPins.count(), "the subject was handed out");
        assertArrayEquals(before, bounds(region));
        assertSame(node, region.getNode());
    }

    @Test
    void indicesAtTheEdgesOfTheSubjectAreAccepted() {
        OnigRegex regex = regex("");
        OnigRegion region = region();
        assertEquals(0, regex.onig_search("abcd", 0, 0, 0, region, 0));
        assertEquals(4, regex.onig_search("abcd", 4, 4, 4, region, 0));
        assertEquals(4, regex.onig_search("abcd", 4, 4, 0, region, 0));
        assertEquals(0, regex.onig_search("abcd", 4, 0, 4, region, 0));
        assertEquals(0, regex.onig_match("abcd", 4, 4, region, 0));
        assertEquals(0, regex.onig_match("abcd", 0, 0, region, 0));
        assertEquals(0, regex.onig_match("", 0, 0, region, 0));
    }

    @Test
    void nullSubjectIsRefused() {
        OnigRegex regex = historyRegex("(?@b)");
        OnigRegion region = region();
        assertEquals(1, regex.onig_search("ab", 2, 0, 2, region, 0));
        int[] before = bounds(region);
        OnigCaptureTreeNode node = region.getNode();

        DirectCalls.Outcome<Integer> search = DirectCalls.onigSearch(regex, null, 0, 0, 0, region, 0);
        assertInstanceOf(NullPointerException.class, search.thrown);
        assertEquals(0, search.value);
        DirectCalls.Outcome<Integer> match = DirectCalls.onigMatch(regex, null, 0, 0, region, 0);
        assertInstanceOf(NullPointerException.class, match.thrown);
        assertEquals(0, match.value);
        assertThrows(NullPointerException.class, () -> regex.onig_search((String) null, 0, 0, 0, null, 0));
        assertThrows(NullPointerException.class, () -> regex.onig_match((String) null, 0, 0, null, 0));

        assertArrayEquals(before, bounds(region));
        assertSame(node, region.getNode());
    }

    // The conveniences of OnigRegex

    @Test
    void searchConvenienceRemembersTheMatch() {
        OnigRegex regex = regex("(\\d+)-(x)?(\\d+)");
        assertNull(regex.lastRegion());
        assertEquals(3, regex.search("ab 12-345 6-7"));
        assertEquals("12-345", regex.group(0));
        assertEquals("12", regex.group(1));
        assertNull(regex.group(2));
        assertEquals("345", regex.group(3));
        OnigRegion region = regex.lastRegion();
        assertNotNull(region);
        assertEquals(4, region.count());
        assertEquals(3, region.begin(0));

        assertEquals(0, regex.search("6-7"));
        assertSame(region, regex.lastRegion(), "the region is reused");
        assertEquals("7", regex.group(3));
    }

    @Test
    void groupConvenienceCutsSurrogatePairsWhole() {
        OnigRegex regex = regex("(.)y");
        assertEquals(1, regex.search("x" + GRIN + "y"));
        assertEquals(GRIN, regex.group(1));
        assertEquals(GRIN + "y", regex.group(0));
    }

    @Test
    void groupConvenienceRefusesWhatIsNotThere() {
        OnigRegex regex = regex("(a)");
        assertEquals("no match", assertThrows(IllegalStateException.class, () -> regex.group(0)).getMessage());
        assertEquals(0, regex.search("a"));
        assertThrows(IndexOutOfBoundsException.class, () -> regex.group(2));
        assertThrows(IndexOutOfBoundsException.class, () -> regex.group(-1));
        assertEquals(-1, regex.search("b"));
        assertThrows(IllegalStateException.class, () -> regex.group(0));
        assertThrows(NullPointerException.class, () -> regex.search(null));
    }

    @Test
    void searchConvenienceReportsEngineErrors() {
        long saved = OnigRegex.onig_get_retry_limit_in_match();
        OnigRegex regex = regex("(?:a|a)+(?=b)");
        try {
            assertEquals(0, regex.search("ab"));
            OnigRegex.onig_set_retry_limit_in_match(100);
            OnigException e = assertThrows(OnigException.class, () -> regex.search("a".repeat(30)));
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, e.getCode());
            assertThrows(IllegalStateException.class, () -> regex.group(0));
        } finally {
            OnigRegex.onig_set_retry_limit_in_match(saved);
        }
    }

    @Test
    void closingThePatternReleasesItsRegion() {
        OnigRegex regex = OnigRegex.compile("a");
        assertEquals(0, regex.search("a"));
        OnigRegion region = regex.lastRegion();
        regex.close();
        assertFalse(region.isValid());
        assertNull(regex.lastRegion());
        assertInvalidHandle(assertThrows(IllegalStateException.class, () -> regex.search("a")));
        regex.close();
    }
}
