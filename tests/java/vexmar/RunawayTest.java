package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Catastrophic patterns stopped by the engine's process-wide retry limits, and deep backtracking
 * bounded by the match stack limit. Every limit is put back after each test, so that the other
 * tests of the JVM see the engine's defaults.
 */
@ExtendWith(EngineSettingsExtension.class)
class RunawayTest {
    private static final int MATCH_OVER = OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER;
    private static final int SEARCH_OVER = OnigRegex.ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER;
    private static final int STACK_OVER = OnigRegex.ONIGERR_MATCH_STACK_LIMIT_OVER;

    /** A sanity bound, far above what a stopped search takes, against a limit that never bites. */
    private static final long WALL_CLOCK_BOUND_NANOS = 10_000_000_000L;

    /**
     * Patterns whose backtracking grows exponentially with the subject, a subject on which they run
     * away, and a subject that they match in full without running away.
     */
    static Stream<Arguments> catastrophic() {
        return Stream.of(
                Arguments.of("^(a+)+$", "a".repeat(40) + "!", "aaaa"),
                Arguments.of("(x+x+)+y", "x".repeat(40), "xxxxy"),
                Arguments.of("(\\w+\\s?)+$", "word ".repeat(12) + "!", "word word"));
    }

    /** Each runaway case under {limit in match, limit in search} and the code the engine returns. */
    static Stream<Arguments> limitsAndCodes() {
        return catastrophic().flatMap(c -> Stream.of(
                Arguments.of(c.get()[0], c.get()[1], c.get()[2], 100_000L, 0L, MATCH_OVER),
                Arguments.of(c.get()[0], c.get()[1], c.get()[2], 10_000_000L, 100_000L, SEARCH_OVER)));
    }

    @ParameterizedTest(name = "{0} limits {3}/{4}")
    @MethodSource("limitsAndCodes")
    void runawaySearchAndMatchStopWithTheLimitCode(String pattern, String subject, String tame, long inMatch,
            long inSearch, int code) {
        assertEquals(0, OnigRegex.onig_set_retry_limit_in_match(inMatch));
        assertEquals(0, OnigRegex.onig_set_retry_limit_in_search(inSearch));
        try (OnigRegex regex = OnigRegex.compile(pattern); OnigRegion region = new OnigRegion()) {
            int n = subject.length();
            assertEquals(code, timed(() -> regex.onig_search(subject, n, 0, n, region, 0)), "onig_search");
            assertEquals(code, timed(() -> regex.onig_search(subject, n, n, 0, region, 0)), "backward onig_search");
            assertEquals(code, timed(() -> regex.onig_match(subject, n, 0, region, 0)), "onig_match");
            assertEquals(code, timed(() -> regex.onig_match(subject, n, 0, null, 0)), "onig_match, no region");

            // The same pattern, limits and region go on working where the pattern does not run away.
            int t = tame.length();
            assertEquals(0, regex.onig_search(tame, t, 0, t, region, 0));
            assertEquals(t, region.end(0));
            assertEquals(t, regex.onig_match(tame, t, 0, region, 0));
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("catastrophic")
    void conveniencesThrowTheLimitCode(String pattern, String subject, String tame) {
        OnigRegex.onig_set_retry_limit_in_match(100_000L);
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            assertLimitException(MATCH_OVER, () -> regex.search(subject));
            assertLimitException(MATCH_OVER, () -> regex.findAll(subject));
            assertLimitException(MATCH_OVER, () -> regex.count(subject));
            assertLimitException(MATCH_OVER, () -> regex.split(subject, 0));
            assertEquals(1, regex.count(tame));
        }
    }

    @Test
    void theEngineDefaultMatchLimitStopsARunawayPattern() {
        // The engine's default retry limit in match is finite, so a runaway ends even untuned.
        OnigRegex.onig_set_retry_limit_in_match(10_000_000L);
        OnigRegex.onig_set_retry_limit_in_search(0L);
        String subject = "a".repeat(40) + "!";
        try (OnigRegex regex = OnigRegex.compile("^(a+)+$"); OnigRegion region = new OnigRegion()) {
            assertEquals(MATCH_OVER, regex.onig_search(subject, 41, 0, 41, region, 0));
        }
    }

    @Test
    void theSearchLimitAddsUpOverStartPositions() {
        // Quadratic, not exponential: every start position backtracks over the rest of the subject,
        // far below the limit in match, but the sum over all positions passes the limit in search.
        String subject = "ab".repeat(2_000) + "!";
        int n = subject.length();
        try (OnigRegex regex = OnigRegex.compile("[ab]+$"); OnigRegion region = new OnigRegion()) {
            OnigRegex.onig_set_retry_limit_in_match(100_000L);
            OnigRegex.onig_set_retry_limit_in_search(0L);
            assertEquals(-1, timed(() -> regex.onig_search(subject, n, 0, n, region, 0)));
            assertEquals(-1, regex.onig_match(subject, n, 0, region, 0));

            OnigRegex.onig_set_retry_limit_in_search(100_000L);
            assertEquals(SEARCH_OVER, timed(() -> regex.onig_search(subject, n, 0, n, region, 0)));
            assertEquals(-1, regex.onig_match(subject, n, 0, region, 0), "one attempt stays under both limits");
            assertEquals(1, regex.onig_search("xab", 3, 0, 3, region, 0));
        }
    }

    @Test
    void aMatchLimitOfZeroAllowsNoRetryAtAll() {
        // The engine takes 0 literally: the first backtrack is already over the limit. (0 means
        // "unlimited" only for the limit in search.)
        try (OnigRegex regex = OnigRegex.compile("a|b"); OnigRegion region = new OnigRegion()) {
            OnigRegex.onig_set_retry_limit_in_match(0L);
            assertEquals(0L, OnigRegex.onig_get_retry_limit_in_match());
            assertEquals(MATCH_OVER, regex.onig_search("b", 1, 0, 1, region, 0));
            assertEquals(0, regex.onig_search("a", 1, 0, 1, region, 0), "no retry needed");
            OnigRegex.onig_set_retry_limit_in_match(1L);
            assertEquals(0, regex.onig_search("b", 1, 0, 1, region, 0));
        }
    }

    /** Patterns that push one backtrack entry per character, with a subject they match in full. */
    static Stream<Arguments> deepBacktracking() {
        String ab = "ab".repeat(50_000);
        return Stream.of(
                Arguments.of("(a|b)*c", ab + "c"),
                Arguments.of("(?:a|b)*c", ab + "c"),
                Arguments.of("(?:a|bc?)*d", ab + "d"),
                Arguments.of("(?:(a)|b)+?c", ab + "c"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("deepBacktracking")
    void matchStackLimitBoundsDeepBacktracking(String pattern, String subject) {
        int n = subject.length();
        try (OnigRegex regex = OnigRegex.compile(pattern); OnigRegion region = new OnigRegion()) {
            assertEquals(0, OnigRegex.onig_set_match_stack_limit_size(1_000));
            assertEquals(1_000, OnigRegex.onig_get_match_stack_limit_size());
            assertEquals(STACK_OVER, timed(() -> regex.onig_search(subject, n, 0, n, region, 0)), "onig_search");
            assertEquals(STACK_OVER, timed(() -> regex.onig_match(subject, n, 0, region, 0)), "onig_match");
            assertLimitException(STACK_OVER, () -> regex.findAll(subject));

            // A short subject fits under the same limit.
            String shortSubject = subject.substring(0, 40) + subject.charAt(n - 1);
            assertEquals(41, regex.onig_match(shortSubject, 41, 0, region, 0));

            for (int roomy : new int[] {0, 10_000_000}) {
                OnigRegex.onig_set_match_stack_limit_size(roomy);
                assertEquals(0, regex.onig_search(subject, n, 0, n, region, 0), "limit " + roomy);
                assertEquals(n, region.end(0));
                assertEquals(n, regex.onig_match(subject, n, 0, region, 0), "limit " + roomy);
                assertEquals(1, regex.count(subject));
            }
        }
    }

    private interface Call {
        Object run();
    }

    private static int timed(Call call) {
        long t0 = System.nanoTime();
        int result = (Integer) call.run();
        long elapsed = System.nanoTime() - t0;
        assertTrue(elapsed < WALL_CLOCK_BOUND_NANOS, "took " + elapsed / 1_000_000 + " ms");
        return result;
    }

    private static void assertLimitException(int code, Call call) {
        long t0 = System.nanoTime();
        OnigException e = assertThrows(OnigException.class, call::run);
        assertTrue(System.nanoTime() - t0 < WALL_CLOCK_BOUND_NANOS);
        assertEquals(code, e.getCode(), e.getMessage());
        assertTrue(e.getMessage() != null && !e.getMessage().isEmpty());
    }
}
