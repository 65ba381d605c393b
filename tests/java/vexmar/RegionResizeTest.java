package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static vexmar.Fixtures.bounds;

import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Entries that a resize adds read as unmatched, whatever the engine's arrays held before: fresh
 * memory, or the bounds of an earlier search that a shrink cut off. Entries that stay keep theirs.
 */
class RegionResizeTest extends TrackedResources {
    private static final int NOT = OnigRegion.NOT_POSITION;

    /** "x(a)(b)(c)?" on "..xab": four entries, the last one unmatched. */
    private static final String PATTERN = "x(a)(b)(c)?";
    private static final String SUBJECT = "..xab";

    static Stream<Arguments> resizes() {
        return Stream.of(
                Arguments.of("fresh", false, new int[] {1}),
                Arguments.of("fresh", false, new int[] {5}),
                Arguments.of("fresh", false, new int[] {100}),
                Arguments.of("fresh", false, new int[] {5, 1, 5}),
                Arguments.of("fresh", false, new int[] {100, 0, 3}),
                Arguments.of("searched", true, new int[] {1}),
                Arguments.of("searched", true, new int[] {5}),
                Arguments.of("searched", true, new int[] {100}),
                // The shrink drops entries 1-3; growing again must not bring their old bounds back.
                Arguments.of("searched", true, new int[] {1, 5}),
                Arguments.of("searched", true, new int[] {1, 100}),
                Arguments.of("searched", true, new int[] {2, 100, 3, 5}),
                Arguments.of("searched", true, new int[] {0, 4}));
    }

    @ParameterizedTest(name = "{0} region, sizes {2}")
    @MethodSource("resizes")
    void newEntriesReadAsUnmatchedAndOldOnesKeepTheirBounds(String name, boolean search, int[] sizes) {
        OnigRegion region = region();
        // What each entry must read as: {begin, end} pairs, in order.
        int[] expected = new int[0];
        if (search) {
            OnigRegex regex = keep(OnigRegex.compile(PATTERN));
            assertEquals(2, regex.onig_search(SUBJECT, SUBJECT.length(), 0, SUBJECT.length(), region, 0));
            int[] searched = bounds(region);
            assertArrayEquals(new int[] {4, 2, 5, 3, 4, 4, 5, NOT, NOT}, searched);
            expected = Arrays.copyOfRange(searched, 1, searched.length);
        }
        for (int size : sizes) {
            region.onig_region_resize(size);
            int kept = Math.min(expected.length, 2 * size);
            expected = Arrays.copyOf(Arrays.copyOf(expected, kept), 2 * size);
            Arrays.fill(expected, kept, expected.length, NOT);

            assertEquals(size, region.count());
            assertTrue(region.allocated() >= size, "allocated " + region.allocated());
            int[] actual = bounds(region);
            assertArrayEquals(expected, Arrays.copyOfRange(actual, 1, actual.length),
                    () -> "after resizing to " + size + ": " + region);
        }
    }
}
