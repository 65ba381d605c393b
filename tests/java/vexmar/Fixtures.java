package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;

/** Assertions and views that several test classes share. */
final class Fixtures {
    private Fixtures() {
    }

    /** Fails unless {@code thrown} is the library's complaint about a released or never-made object. */
    static void assertInvalidHandle(Throwable thrown) {
        assertInstanceOf(IllegalStateException.class, thrown);
        assertEquals("handle is invalid", thrown.getMessage());
    }

    /** Fails unless {@code thrown} is the library's complaint about an index outside a region or subject. */
    static void assertOutOfRange(Throwable thrown) {
        assertInstanceOf(ArrayIndexOutOfBoundsException.class, thrown);
        assertEquals("the index is out of range", thrown.getMessage());
    }

    /** {count, begin(0), end(0), begin(1), end(1), ...}. */
    static int[] bounds(OnigRegion region) {
        int n = region.count();
        int[] values = new int[1 + 2 * n];
        values[0] = n;
        for (int i = 0; i < n; i++) {
            values[1 + 2 * i] = region.begin(i);
            values[2 + 2 * i] = region.end(i);
        }
        return values;
    }
}
