package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * Retry limits given to one call ({@link OnigMatchParam}) rather than to the whole engine: they
 * bind that call only, whatever the engine-wide limits and whatever other threads run at the same
 * time, and leave the engine-wide settings as they were.
 */
@ExtendWith(EngineSettingsExtension.class)
class MatchParamTest {
    private static final int MATCH_OVER = OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER;
    private static final int SEARCH_OVER = OnigRegex.ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER;

    /**
     * Backtracks over the rest of the subject from each of 600 start positions (some 180,000
     * retries in all, a few hundred per position) before it matches "ab" at 601.
     */
    private static final String PATTERN = "[ab]+$";
    private static final String SUBJECT = "ab".repeat(300) + "!ab";
    private static final int N = SUBJECT.length();
    private static final int FOUND = 601;
    /** Where a backward search finds its match: "b" at the very end. */
    private static final int FOUND_BACKWARD = 602;

    private static final OnigMatchParam TIGHT_SEARCH = OnigMatchParam.retryLimits(10_000_000L, 1_000L);
    private static final OnigMatchParam TIGHT_MATCH = OnigMatchParam.retryLimits(100L, 0L);
    private static final OnigMatchParam GENEROUS = OnigMatchParam.retryLimits(10_000_000L, 10_000_000L);
    /** No limit over the search, a generous one per attempt. */
    private static final OnigMatchParam UNLIMITED_SEARCH = OnigMatchParam.retryLimits(10_000_000L, 0L);

    @BeforeEach
    void roomyEngineWideLimits() {
        OnigRegex.onig_set_retry_limit_in_match(10_000_000L);
        OnigRegex.onig_set_retry_limit_in_search(0L);
    }

    @Test
    void aTightLimitStopsOnlyTheCallItIsGivenTo() {
        try (OnigRegex regex = OnigRegex.compile(PATTERN); OnigRegion region = new OnigRegion()) {
            assertEquals(SEARCH_OVER, regex.onig_search(SUBJECT, N, 0, N, region, 0, TIGHT_SEARCH));
            assertEquals(FOUND, regex.onig_search(SUBJECT, N, 0, N, region, 0), "the same search without limits");
            assertEquals(N, region.end(0));
            assertEquals(MATCH_OVER, regex.onig_match(SUBJECT, N, 0, region, 0, TIGHT_MATCH));
            assertEquals(-1, regex.onig_match(SUBJECT, N, 0, region, 0), "the same match without limits");

            OnigException e = assertThrows(OnigException.class, () -> regex.findAll(SUBJECT, TIGHT_SEARCH));
            assertEquals(SEARCH_OVER, e.getCode());
            e = assertThrows(OnigException.class, () -> regex.count(SUBJECT, TIGHT_SEARCH));
            assertEquals(SEARCH_OVER, e.getCode());
            assertEquals(1, regex.count(SUBJECT));
        }
    }

    @Test
    void aGenerousOrUnlimitedLimitLetsTheSearchFinish() {
        // Engine-wide limits that stop the search: the call's own limits are what count.
        OnigRegex.onig_set_retry_limit_in_search(1_000L);
        try (OnigRegex regex = OnigRegex.compile(PATTERN); OnigRegion region = new OnigRegion()) {
            assertEquals(SEARCH_OVER, regex.onig_search(SUBJECT, N, 0, N, region, 0));
            assertThrows(OnigException.class, () -> regex.count(SUBJECT));
            for (OnigMatchParam param : List.of(GENEROUS, UNLIMITED_SEARCH)) {
                assertEquals(FOUND, regex.onig_search(SUBJECT, N, 0, N, region, 0, param));
                assertEquals(FOUND, region.begin(0));
                assertEquals(N, region.end(0));
                assertEquals(FOUND_BACKWARD, regex.onig_search(SUBJECT, N, N, 0, region, 0, param), "backward");
                assertEquals(2, regex.onig_match(SUBJECT, N, FOUND, region, 0, param));
                List<OnigMatch> matches = regex.findAll(SUBJECT, param);
                assertEquals(1, matches.size());
                assertEquals(FOUND, matches.get(0).start(0));
                assertEquals(N, matches.get(0).end(0));
                assertEquals(1, regex.count(SUBJECT, param));
            }
        }
    }

    @Test
    void zeroMeansForTheCallWhatItMeansEngineWide() {
        // As with the engine-wide setters: 0 in search lifts that limit, 0 in match allows no retry.
        OnigRegex.onig_set_retry_limit_in_match(100L);
        OnigRegex.onig_set_retry_limit_in_search(1_000L);
        OnigMatchParam noSearchLimit = OnigMatchParam.retryLimits(10_000_000L, 0L);
        OnigMatchParam noRetry = OnigMatchParam.retryLimits(0L, 0L);
        try (OnigRegex regex = OnigRegex.compile(PATTERN); OnigRegion region = new OnigRegion()) {
            assertEquals(MATCH_OVER, regex.onig_match(SUBJECT, N, 0, region, 0), "the engine-wide limit in match");
            assertEquals(-1, regex.onig_match(SUBJECT, N, 0, region, 0, noSearchLimit));
            assertEquals(FOUND, regex.onig_search(SUBJECT, N, 0, N, region, 0, noSearchLimit));
            assertEquals(1, regex.count(SUBJECT, noSearchLimit));
            assertEquals(MATCH_OVER, regex.onig_match(SUBJECT, N, 0, region, 0, noRetry));
        }
    }

    @Test
    void perCallLimitsLeaveTheEngineWideSettingsAlone() {
        OnigRegex.onig_set_retry_limit_in_match(5_000_000L);
        OnigRegex.onig_set_retry_limit_in_search(7_000_000L);
        try (OnigRegex regex = OnigRegex.compile(PATTERN); OnigRegion region = new OnigRegion()) {
            for (OnigMatchParam param : List.of(TIGHT_SEARCH, TIGHT_MATCH, GENEROUS, UNLIMITED_SEARCH)) {
                regex.onig_search(SUBJECT, N, 0, N, region, 0, param);
                regex.onig_match(SUBJECT, N, 0, region, 0, param);
                try {
                    regex.findAll(SUBJECT, param);
                    regex.count(SUBJECT, param);
                } catch (OnigException e) {
                    assertTrue(e.getCode() == SEARCH_OVER || e.getCode() == MATCH_OVER, e.getMessage());
                }
                assertEquals(5_000_000L, OnigRegex.onig_get_retry_limit_in_match());
                assertEquals(7_000_000L, OnigRegex.onig_get_retry_limit_in_search());
            }
        }
    }

    @Test
    void threadsWithAndWithoutLimitsSearchTheSamePatternAtOnce() throws Exception {
        final int rounds = 300;
        // Thread 0: tight limit; thread 1: no parameters; thread 2: generous limit; thread 3: findAll and count, tight.
        try (OnigRegex regex = OnigRegex.compile(PATTERN)) {
            CyclicBarrier barrier = new CyclicBarrier(4);
            AtomicReference<Throwable> failure = new AtomicReference<>();
            Thread[] threads = new Thread[4];
            for (int i = 0; i < threads.length; i++) {
                int t = i;
                threads[i] = new Thread(() -> {
                    try (OnigRegion region = new OnigRegion()) {
                        barrier.await(30, TimeUnit.SECONDS);
                        for (int k = 0; k < rounds; k++) {
                            switch (t) {
                                case 0 -> assertEquals(SEARCH_OVER,
                                        regex.onig_search(SUBJECT, N, 0, N, region, 0, TIGHT_SEARCH), "tight");
                                case 1 -> assertEquals(FOUND, regex.onig_search(SUBJECT, N, 0, N, region, 0),
                                        "no parameters");
                                case 2 -> assertEquals(FOUND,
                                        regex.onig_search(SUBJECT, N, 0, N, region, 0, GENEROUS), "generous");
                                default -> {
                                    OnigException e = assertThrows(OnigException.class,
                                            () -> regex.findAll(SUBJECT, TIGHT_SEARCH));
                                    assertEquals(SEARCH_OVER, e.getCode());
                                    assertEquals(1, regex.count(SUBJECT, GENEROUS));
                                }
                            }
                        }
                    } catch (Throwable e) {
                        failure.compareAndSet(null, e);
                    }
                }, "match-param-" + i);
                threads[i].start();
            }
            for (Thread thread : threads) {
                thread.join(TimeUnit.SECONDS.toMillis(120));
                assertFalse(thread.isAlive(), thread.getName() + " still running");
            }
            if (failure.get() != null) {
                throw new AssertionError("a thread failed: " + failure.get(), failure.get());
            }
        }
        assertEquals(10_000_000L, OnigRegex.onig_get_retry_limit_in_match());
        assertEquals(0L, OnigRegex.onig_get_retry_limit_in_search());
    }
}
