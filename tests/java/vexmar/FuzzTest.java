package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Fuzzing in a child JVM under -Xcheck:jni (see {@link FuzzMain}). The budget and the seed come
 * from the system properties {@code vexmar.fuzz.seconds} and {@code vexmar.fuzz.seed}, or the
 * environment variables {@code VEXMAR_FUZZ_SECONDS} and {@code VEXMAR_FUZZ_SEED}; by default 20 s
 * from a fixed seed, so that CI runs are repeatable. Long runs: {@code tests/fuzz.sh}.
 */
class FuzzTest {
    private static final long DEFAULT_SECONDS = 20;
    private static final String DEFAULT_SEED = "0x7e57f022";

    private static String setting(String property, String variable, String fallback) {
        String value = System.getProperty(property);
        if (value == null || value.isEmpty()) {
            value = System.getenv(variable);
        }
        return value == null || value.isEmpty() ? fallback : value;
    }

    private static FuzzSupervisor.Result fuzz(long seconds, long seed, String... extraArgs) throws Exception {
        TestEnvironment.assumeChildProcesses();
        return FuzzSupervisor.run(ChildJvm.property("vexmar.library.path"), ChildJvm.libraryClassPath(), seconds, seed,
                List.of(extraArgs), null);
    }

    @Test
    void fuzzingFindsNoCrashNoJniWarningAndNoBrokenRule() throws Exception {
        long seconds = Long.parseLong(setting("vexmar.fuzz.seconds", "VEXMAR_FUZZ_SECONDS",
                String.valueOf(DEFAULT_SECONDS)));
        long seed = FuzzMain.parseSeed(setting("vexmar.fuzz.seed", "VEXMAR_FUZZ_SEED", DEFAULT_SEED));
        FuzzSupervisor.Result result = fuzz(seconds, seed);
        System.out.println(result.report());
        assertTrue(result.passed(), result::report);
        String summary = result.summary();
        assertNotNull(summary, result::report);
        assertFalse(result.lines.stream().anyMatch(l -> l.startsWith("native coverage not checked")),
                () -> "too few cases to see every native driven\n" + result.report());
    }

    /** The supervisor's own duty: a JVM that dies in a case is reported with the seed and that case. */
    @Test
    void aDeadFuzzerIsReportedWithTheSeedAndTheCaseInProgress() throws Exception {
        FuzzSupervisor.Result result = fuzz(60, 0x5eedL, "--crash-at-case", "3");
        result.deleteFiles();
        String report = result.report();
        assertFalse(result.passed(), report);
        assertEquals(134, result.exitCode, report);
        assertTrue(report.contains("seed 0x5eed, case 3\n"), report);
        assertTrue(report.contains("\npattern \""), report);
        assertTrue(report.contains("\nsubject#0 \""), report);
        assertTrue(report.contains("last call: self-test crash"), report);
        String expectedPattern = FuzzCase.literal(FuzzCase.generate(0x5eedL, 3).pattern);
        assertTrue(report.contains("\npattern " + expectedPattern + "\n"), report);
    }

    @Test
    void aCaseThatRunsPastItsLimitIsReported() throws Exception {
        FuzzSupervisor.Result result = fuzz(60, 0x5eedL, "--stall-at-case", "2", "--case-limit", "1");
        result.deleteFiles();
        String report = result.report();
        assertEquals(3, result.exitCode, report);
        assertTrue(report.contains(FuzzMain.SLOW + "case 2"), report);
        assertTrue(report.contains("last call: self-test stall"), report);
    }
}
