package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Patterns that are never closed must not keep their native memory once the collector has found
 * them unreachable: a million compiles and scans (300,000 on a 32-bit JVM), none closed, in a JVM
 * with the default heap options ({@link ForgottenCloseMain}), may grow its resident memory by less
 * than 64 MB after the warm-up, as the same loop with every pattern closed does. A million take about 10 s here
 * (about 1.4 KB of native memory each when nothing frees them).
 */
class ForgottenCloseTest {
    private static final int WARM_UP = 10_000;
    private static final int COUNT = 1_000_000;
    private static final long LIMIT_KB = 64 * 1024;

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"forgotten", "close"})
    void residentMemoryStaysBoundedWhetherOrNotPatternsAreClosed(String mode) throws Exception {
        assumeTrue(System.getProperty("vexmar.sanitizer") == null,
                "the sanitizers' allocator keeps freed memory and distorts resident memory");
        // A 32-bit JVM compiles several times slower; 300,000 forgotten patterns would still hold
        // over 400 MB if nothing freed them.
        int count = "32".equals(System.getProperty("sun.arch.data.model")) ? COUNT * 3 / 10 : COUNT;
        ChildJvm child = ChildJvm.run(List.of(), ChildJvm.libraryClassPath(), ForgottenCloseMain.class.getName(),
                List.of(Integer.toString(WARM_UP), Integer.toString(count), mode), 300);
        System.out.println(child);
        assertEquals(0, child.exitCode, child::toString);
        List<String> warm = child.linesStartingWith("rss warm ");
        List<String> end = child.linesStartingWith("rss end ");
        assertEquals(1, warm.size(), child::toString);
        assertEquals(1, end.size(), child::toString);
        long growth = Long.parseLong(end.get(0)) - Long.parseLong(warm.get(0));
        System.out.printf("%s: %d patterns after %d of warm-up, VmRSS %+d kB%n", mode, count, WARM_UP, growth);
        assertTrue(growth < LIMIT_KB, () -> mode + ": resident memory grew by " + growth + " kB over " + count
                + " patterns\n" + child);
    }
}
