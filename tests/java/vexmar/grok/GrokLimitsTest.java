package vexmar.grok;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.junit.jupiter.api.Test;
import vexmar.OnigException;
import vexmar.OnigMatchParam;
import vexmar.OnigRegex;

/**
 * Retry limits of a Grok's own: a search that backtracks more than they allow fails with the
 * engine's code on every kind of subject, the same search succeeds under limits raised for it,
 * and a runaway search stops at the engine-wide limits of the default.
 */
class GrokLimitsTest {
    private static final Set<Integer> LIMIT_CODES = Set.of(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER,
            OnigRegex.ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER);
    private static final GrokLibrary LIBRARY = GrokLibrary.parse("SLOW (?:a|a){1,20}\nRUNAWAY (?:a|a){1,60}\nTAIL b", "limits");

    /** Each start in the run of a's backtracks about 2^18 times before the match at its end. */
    private static final String SLOW_BUT_VALID = "a".repeat(18) + "!ab";

    private static void assertLimited(Runnable call) {
        OnigException e = assertThrows(OnigException.class, call::run);
        assertTrue(LIMIT_CODES.contains(e.getCode()), e.getCode() + " " + e.getMessage());
    }

    @Test
    void aSearchOverItsLimitsFailsAndSucceedsUnderRaisedOnes() {
        for (List<String> expressions : List.of(List.of("%{SLOW:run}%{TAIL}"), List.of("none", "%{SLOW:run}%{TAIL}"))) {
            try (Grok grok = LIBRARY.compile(expressions)) {
                Grok low = grok.withLimits(OnigMatchParam.retryLimits(10_000, 100_000));
                byte[] utf8 = SLOW_BUT_VALID.getBytes(StandardCharsets.UTF_8);
                assertLimited(() -> low.parse(SLOW_BUT_VALID));
                assertLimited(() -> low.parse(new StringBuilder(SLOW_BUT_VALID)));
                assertLimited(() -> low.parse(utf8));
                assertLimited(() -> low.parse(ByteBuffer.wrap(utf8)));
                assertLimited(() -> low.parse(ByteBuffer.allocateDirect(utf8.length).put(utf8).flip()));
                // 0 in search: no limit over the whole search; the limit in match bounds one attempt.
                Grok raised = grok.withLimits(OnigMatchParam.retryLimits(10_000_000, 0));
                Map<String, Object> expected = Map.of("run", "a");
                assertEquals(expected, raised.parse(SLOW_BUT_VALID), expressions.toString());
                assertEquals(expected, raised.parse(utf8), expressions.toString());
                assertEquals(expected, grok.parse(SLOW_BUT_VALID), "within the engine-wide limits");
            }
        }
    }

    @Test
    void aRunawaySearchStopsAtTheDefaultLimits() {
        try (Grok grok = LIBRARY.compile("%{RUNAWAY:run}%{TAIL}")) {
            String runaway = "a".repeat(60) + "!b";
            long start = System.nanoTime();
            assertLimited(() -> grok.parse(runaway));
            assertLimited(() -> grok.parse(runaway.getBytes(StandardCharsets.UTF_8)));
            // Unlimited this search would take days; the limits stop it within seconds.
            long seconds = (System.nanoTime() - start) / 1_000_000_000L;
            assertTrue(seconds < 60, seconds + " s");
        }
    }
}
