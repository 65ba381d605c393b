package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static vexmar.Fixtures.assertInvalidHandle;
import static vexmar.Fixtures.assertOutOfRange;
import static vexmar.Fixtures.bounds;

import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class RegionTest extends TrackedResources {
    private static final int NOT_POSITION = 2147483647;

    /** A region filled by searching {@code subject} whole for {@code pattern}. */
    private OnigRegion searched(String pattern, String subject) {
        OnigRegex regex = keep(OnigRegex.compile(pattern));
        OnigRegion region = region();
        assertTrue(regex.onig_search(subject, subject.length(), 0, subject.length(), region, 0) >= 0);
        return region;
    }

    @Test
    void newRegionHoldsNoEntries() {
        OnigRegion region = region();
        assertTrue(region.isValid());
        assertEquals(0, region.count());
        assertTrue(region.allocated() >= 0);
        assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class, () -> region.begin(0)));
        assertNull(region.getNode());
    }

    @Test
    void regionsHaveTheirOwnRecords() {
        OnigRegion a = region();
        OnigRegion b = region();
        assertNotEquals(a.handle, b.handle);
    }

    @Test
    void boundsAreCharIndicesOfEveryGroup() {
        // "x(y)(z)?(w)" on "..xyw": group 2 takes no part in the match.
        OnigRegion region = searched("x(y)(z)?(w)", "..xyw");
        assertArrayEquals(new int[] {4, 2, 5, 3, 4, NOT_POSITION, NOT_POSITION, 4, 5}, bounds(region));
        assertEquals(OnigRegion.NOT_POSITION, region.begin(2));
    }

    @Test
    void boundsAfterSurrogatePairsCountChars() {
        // Two supplementary characters before the match: four chars, two code points.
        OnigRegion region = searched("(b)", "\uD83D\uDE00\uD83D\uDE01b");
        assertArrayEquals(new int[] {2, 4, 5, 4, 5}, bounds(region));
    }

    static Stream<Arguments> indicesOutsideTheEntries() {
        return Stream.of("begin", "end").flatMap(method -> Stream.of(
                Arguments.of(method, -1), Arguments.of(method, 2), Arguments.of(method, 3),
                Arguments.of(method, Integer.MIN_VALUE), Arguments.of(method, Integer.MAX_VALUE)));
    }

    @ParameterizedTest(name = "{0}({1})")
    @MethodSource("indicesOutsideTheEntries")
    void indexOutsideTheEntriesIsRefused(String method, int index) {
        OnigRegion region = searched("(a)", "a");
        assertEquals(2, region.count());
        // The bound is the number of entries, not the room the record has.
        assertTrue(region.allocated() > region.count(), "allocated " + region.allocated());
        int[] before = bounds(region);

        DirectCalls.Outcome<Integer> outcome = DirectCalls.region(method, region, index);
        assertOutOfRange(outcome.thrown);
        assertEquals(0, outcome.value);
        assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class,
                () -> {
                    if (method.equals("begin")) {
                        region.begin(index);
                    } else {
                        region.end(index);
                    }
                }));
        assertArrayEquals(before, bounds(region));
    }

    @Test
    void copyGivesTheTargetTheSourcesEntries() {
        OnigRegion a = searched("(a)(b)?(c)", "xxac");
        OnigRegion b = searched("(q)", "q");
        long handleOfB = b.handle;
        long handleOfA = a.handle;
        int[] expected = bounds(a);

        a.onig_region_copy(b);

        assertArrayEquals(expected, bounds(a), "source changed");
        assertArrayEquals(expected, bounds(b));
        assertEquals(handleOfA, a.handle);
        assertEquals(handleOfB, b.handle, "the target keeps its own record");
        // Separate records: clearing one leaves the other.
        b.onig_region_clear();
        assertArrayEquals(expected, bounds(a));
    }

    @Test
    void copyIntoARegionWithMoreEntriesShrinksIt() {
        OnigRegion a = searched("a", "a");
        OnigRegion b = searched("(a)(b)(c)", "abc");
        a.onig_region_copy(b);
        assertArrayEquals(new int[] {1, 0, 1}, bounds(b));
    }

    @Test
    void copyWithNullChangesNothing() {
        OnigRegion a = searched("(a)", "ba");
        int[] before = bounds(a);
        assertDoesNotThrow(() -> a.onig_region_copy(null));
        assertArrayEquals(before, bounds(a));
    }

    @Test
    void copyIntoAReleasedRegionIsRefused() {
        OnigRegion a = searched("(a)", "ba");
        int[] before = bounds(a);
        OnigRegion released = new OnigRegion();
        released.onig_region_free(1);
        assertInvalidHandle(assertThrows(IllegalStateException.class, () -> a.onig_region_copy(released)));
        assertArrayEquals(before, bounds(a));
        assertEquals(0, released.handle);
    }

    @Test
    void copyFromAReleasedRegionIsRefused() {
        OnigRegion released = new OnigRegion();
        released.onig_region_free(1);
        OnigRegion b = searched("(a)", "ba");
        int[] before = bounds(b);
        assertInvalidHandle(assertThrows(IllegalStateException.class, () -> released.onig_region_copy(b)));
        assertArrayEquals(before, bounds(b));
    }

    @Test
    void clearUnsetsEveryEntryAndKeepsTheCount() {
        OnigRegion region = searched("(a)(b)", "ab");
        int allocated = region.allocated();
        region.onig_region_clear();
        assertArrayEquals(new int[] {3, NOT_POSITION, NOT_POSITION, NOT_POSITION, NOT_POSITION, NOT_POSITION,
                NOT_POSITION}, bounds(region));
        assertEquals(allocated, region.allocated());
    }

    @Test
    void resizeSetsTheCountAndGrowsTheRoom() {
        OnigRegion region = region();
        region.onig_region_resize(25);
        assertEquals(25, region.count());
        assertTrue(region.allocated() >= 25, "allocated " + region.allocated());
        // Entry 24 is now readable, 25 is not.
        assertDoesNotThrow(() -> region.end(24));
        assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class, () -> region.end(25)));

        int allocated = region.allocated();
        region.onig_region_resize(2);
        assertEquals(2, region.count());
        assertEquals(allocated, region.allocated(), "shrinking keeps the arrays");
        assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class, () -> region.begin(2)));
    }

    @Test
    void aResizedRegionStillReceivesMatches() {
        OnigRegex regex = keep(OnigRegex.compile("(b)"));
        OnigRegion region = region();
        region.onig_region_resize(7);
        assertEquals(1, regex.onig_search("ab", 2, 0, 2, region, 0));
        assertArrayEquals(new int[] {2, 1, 2, 1, 2}, bounds(region));
    }

    @ParameterizedTest(name = "flag {0}")
    @ValueSource(ints = {1, 0})
    void freeZeroesTheHandleWhateverTheFlag(int flag) {
        OnigRegion region = new OnigRegion();
        region.onig_region_free(flag);
        assertEquals(0, region.handle);
        assertFalse(region.isValid());
        assertInvalidHandle(assertThrows(IllegalStateException.class, () -> region.onig_region_free(flag)));
        assertEquals(0, region.handle);
    }

    static Stream<Arguments> nativesOnAReleasedRegion() {
        return Stream.of(
                Arguments.of("begin", 0),
                Arguments.of("end", 0),
                Arguments.of("count", -1),
                Arguments.of("allocated", -1));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("nativesOnAReleasedRegion")
    void readingAReleasedRegionGivesTheNeutralValue(String method, int neutral) {
        OnigRegion region = searched("(?:b)(a)", "ba");
        DirectCalls.Outcome<Integer> live = DirectCalls.region(method, region, 1);
        assertNull(live.thrown);
        assertEquals(method.equals("begin") ? region.begin(1) : method.equals("end") ? region.end(1)
                : method.equals("count") ? region.count() : region.allocated(), live.value);
        assertNotEquals(neutral, live.value);

        region.onig_region_free(1);
        DirectCalls.Outcome<Integer> outcome = DirectCalls.region(method, region, 0);
        assertInvalidHandle(outcome.thrown);
        assertEquals(neutral, outcome.value);
    }

    static Stream<Arguments> nativesRaisingOnAReleasedRegion() {
        return Stream.of(
                Arguments.of("count", (Consumer<OnigRegion>) OnigRegion::count),
                Arguments.of("allocated", (Consumer<OnigRegion>) OnigRegion::allocated),
                Arguments.of("begin", (Consumer<OnigRegion>) r -> r.begin(0)),
                Arguments.of("clear", (Consumer<OnigRegion>) OnigRegion::onig_region_clear),
                Arguments.of("resize", (Consumer<OnigRegion>) r -> r.onig_region_resize(4)),
                Arguments.of("copy", (Consumer<OnigRegion>) r -> {
                    try (OnigRegion target = new OnigRegion()) {
                        r.onig_region_copy(target);
                    }
                }),
                Arguments.of("free", (Consumer<OnigRegion>) r -> r.onig_region_free(1)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("nativesRaisingOnAReleasedRegion")
    void everyNativeOfAReleasedRegionRaisesInvalidHandle(String name, Consumer<OnigRegion> use) {
        OnigRegion region = new OnigRegion();
        region.onig_region_free(1);
        assertInvalidHandle(assertThrows(IllegalStateException.class, () -> use.accept(region)));
        assertEquals(0, region.handle);
    }

    @Test
    void closeFreesOnceAndThenDoesNothing() {
        OnigRegion kept;
        try (OnigRegion region = new OnigRegion()) {
            kept = region;
            assertTrue(region.isValid());
        }
        assertEquals(0, kept.handle);
        assertDoesNotThrow(kept::close);
        assertInvalidHandle(assertThrows(IllegalStateException.class, kept::count));
    }
}
