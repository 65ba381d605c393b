package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Subjects of a billion characters ({@link HugeTextMain}, one JVM with a 4 or 6 GB heap per case):
 * longer than 2^30-1 chars they are refused with IllegalArgumentException before the engine
 * runs; shorter, but with a UTF-8 form past what a one-byte-per-char estimate allows, they give
 * the right char index rather than a wrapped one, also where that form is past 2^31-1 bytes.
 * Needs about 12 GB of free memory and runs alone (RUN_SERIAL in tests/CMakeLists.txt); skipped under the sanitizers, whose shadow memory and
 * quarantine do not fit such subjects.
 */
class HugeTextTest {
    private static final long NEEDED_KB = 12L * 1024 * 1024;
    /** A refusal checks a length: far below the second or more that a scan of 2^30 chars takes. */
    private static final long REFUSAL_MS = 1_000;

    // Asked before each case, so that under the sanitizers the cases show as skipped, not missing.
    @BeforeEach
    void enoughMemory() throws IOException {
        String why = null;
        if (System.getProperty("vexmar.sanitizer") != null) {
            why = "skipped under the sanitizers: billion-char subjects do not fit their address space";
        } else if ("32".equals(System.getProperty("sun.arch.data.model"))) {
            why = "skipped on a 32-bit JVM: its heap cannot hold billion-char subjects";
        } else {
            long available = memAvailableKb();
            if (available < NEEDED_KB) {
                why = "skipped: MemAvailable is " + available / 1024 + " MB, these cases need "
                        + NEEDED_KB / 1024 + " MB";
            }
        }
        if (why != null) {
            System.out.println("HugeTextTest " + why);
        }
        assumeTrue(why == null, why);
    }

    private static long memAvailableKb() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/meminfo"))) {
            if (line.startsWith("MemAvailable:")) {
                return Long.parseLong(line.substring(13).trim().split("\\s+")[0]);
            }
        }
        return 0;
    }

    private static ChildJvm run(String name) throws Exception {
        // A 1.6 GB subject (cjk-) is built from a copy of the same size.
        String heap = name.startsWith("cjk-") ? "-Xmx6g" : "-Xmx4g";
        ChildJvm child = ChildJvm.run(List.of(heap), ChildJvm.libraryClassPath(), HugeTextMain.class.getName(),
                List.of(name), 300);
        System.out.println(child);
        assertEquals(0, child.exitCode, child::toString);
        assertEquals(1, child.linesStartingWith("ok " + name + " ").size(), child::toString);
        return child;
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"onig_search", "onig_match", "findAll", "count", "split", "onig_split"})
    void aSubjectPastTheEnginesOffsetsIsRefusedAtOnce(String call) throws Exception {
        ChildJvm child = run("over-" + call);
        String line = child.linesStartingWith("ok over-" + call + " (").get(0);
        long ms = Long.parseLong(line.substring(0, line.indexOf(' ')));
        assertTrue(ms < REFUSAL_MS, call + " took " + ms + " ms to refuse the subject");
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"onig_search", "findAll", "count", "split", "onig_split"})
    void aSubjectWhoseUtf8FormIsWideGivesTheRightIndex(String call) throws Exception {
        run("wide-" + call);
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"onig_search", "findAll", "count", "split", "onig_split"})
    void aSubjectWhoseUtf8FormIsPastIntOffsetsGivesTheRightIndex(String call) throws Exception {
        run("cjk-" + call);
    }
}
