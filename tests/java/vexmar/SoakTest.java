package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Many cycles of every native object's life in a JVM of its own, whose resident memory after the
 * warm-up may grow by less than 1 MB. The count comes from -Dvexmar.soak.cycles (tests/soak.sh runs
 * a million); the default is short enough for every test run.
 *
 * <p>The child's Java heap is fixed in size and touched in full at start, so that a heap that grows
 * or pages that the collector touches for the first time cannot pass for native memory. Its JIT
 * compiles with C1 only, in the foreground (-Xbatch): the compiler's own memory then settles
 * within the warm-up however busy the machine is, instead of arriving late and in bursts.
 */
class SoakTest {
    private static final long DEFAULT_CYCLES = 120_000;
    private static final long WARM_UP_CYCLES = 40_000;
    private static final long LIMIT_KB = 1024;

    @Test
    void residentMemoryStaysFlatOverManyCycles() throws Exception {
        long cycles = Long.getLong("vexmar.soak.cycles", DEFAULT_CYCLES);
        long warmUp = WARM_UP_CYCLES;
        // Generous: allows for 200 cycles a second, where about 10,000 a second run here.
        long timeoutSeconds = 120 + (warmUp + cycles) / 200;
        ChildJvm child = ChildJvm.run(
                List.of("-Xms64m", "-Xmx64m", "-XX:+AlwaysPreTouch", "-XX:+UseSerialGC",
                        "-XX:TieredStopAtLevel=1", "-Xbatch"),
                ChildJvm.libraryClassPath(), SoakMain.class.getName(),
                List.of(Long.toString(warmUp), Long.toString(cycles)), timeoutSeconds);
        System.out.println(child);
        assertEquals(0, child.exitCode, child::toString);

        List<String> samples = child.linesStartingWith("rss ").stream().map(String::trim).toList();
        assertTrue(samples.size() >= 2, child::toString);
        long baseline = kilobytes(samples.get(0));
        long last = kilobytes(samples.get(samples.size() - 1));
        assertEquals(Long.toString(cycles), samples.get(samples.size() - 1).split(" ")[0], "cycles run");
        System.out.printf("soak: %d cycles after %d of warm-up, VmRSS %d kB -> %d kB (%+d kB)%n", cycles, warmUp,
                baseline, last, last - baseline);
        assertTrue(last - baseline < LIMIT_KB,
                () -> "resident memory grew by " + (last - baseline) + " kB over " + cycles + " cycles: " + samples);
    }

    private static long kilobytes(String sample) {
        return Long.parseLong(sample.split(" ")[1]);
    }
}
