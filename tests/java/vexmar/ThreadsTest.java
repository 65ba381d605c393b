package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.Test;

/**
 * Natives used from eight threads at once: one compiled pattern searched with a region per
 * thread, bulk scans that race for the pattern's UTF-8 twin, compiles and frees, warnings while
 * other threads compile, and the first fill of every lazily filled cache in a fresh JVM.
 */
class ThreadsTest {
    private static final int THREADS = 8;
    private static final long JOIN_SECONDS = 120;

    /** Runs {@code body(t)} on eight threads released together; rethrows the first failure. */
    private static void onEightThreads(ThreadBody body) throws InterruptedException {
        CyclicBarrier barrier = new CyclicBarrier(THREADS);
        AtomicReference<Throwable> failure = new AtomicReference<>();
        Thread[] threads = new Thread[THREADS];
        for (int i = 0; i < THREADS; i++) {
            int t = i;
            threads[i] = new Thread(() -> {
                try {
                    barrier.await(30, TimeUnit.SECONDS);
                    body.run(t);
                } catch (Throwable e) {
                    failure.compareAndSet(null, e);
                }
            }, "threads-test-" + i);
            threads[i].start();
        }
        for (Thread thread : threads) {
            thread.join(TimeUnit.SECONDS.toMillis(JOIN_SECONDS));
            assertFalse(thread.isAlive(), thread.getName() + " still running");
        }
        if (failure.get() != null) {
            throw new AssertionError("a thread failed: " + failure.get(), failure.get());
        }
    }

    private interface ThreadBody {
        void run(int t) throws Exception;
    }

    // One pattern, many searches

    private static final String CONTACT = "(\\w+)@(\\w+)(?:\\.(com|org))?";
    private static final String[] SUBJECTS = {
        "mail ann@example.com now",
        "bob@host",
        "\u00e9l\u00e8ve@\u00e9cole.org!",
        "\uD83D\uDE00z@y.com",
        "no address here",
        "a@b.net c@d.org",
        "",
        "x@\uD800y",
    };

    /**
     * The outcome of one call as the thread sees it: the call's result, then the region's count
     * and every group's bounds.
     */
    private static int[] outcome(int result, OnigRegion region) {
        if (result < 0) {
            return new int[] {result};
        }
        int n = region.count();
        int[] out = new int[2 + 2 * n];
        out[0] = result;
        out[1] = n;
        for (int g = 0; g < n; g++) {
            out[2 + 2 * g] = region.begin(g);
            out[3 + 2 * g] = region.end(g);
        }
        return out;
    }

    /** Call {@code i} of the fixed cycle: a search or a match of one subject from one position. */
    private static int call(OnigRegex regex, OnigRegion region, int i) {
        String s = SUBJECTS[i % SUBJECTS.length];
        int n = s.length();
        int from = (i / SUBJECTS.length) % 3 == 0 ? 0 : Math.min(n, 5);
        switch ((i / (3 * SUBJECTS.length)) % 3) {
            case 0:
                return regex.onig_search(s, n, from, n, region, OnigRegex.ONIG_OPTION_NONE);
            case 1:
                return regex.onig_search(s, n, n, from, region, OnigRegex.ONIG_OPTION_NONE);
            default:
                return regex.onig_match(s, n, from, region, OnigRegex.ONIG_OPTION_NONE);
        }
    }

    private static final int CYCLE = 9 * SUBJECTS.length;

    @Test
    void onePatternSearchedFromEightThreadsAgreesWithOneThread() throws InterruptedException {
        final int perThread = 100_000;
        try (OnigRegex regex = OnigRegex.compile(CONTACT)) {
            int[][] expected = new int[CYCLE][];
            try (OnigRegion region = new OnigRegion()) {
                for (int i = 0; i < CYCLE; i++) {
                    expected[i] = outcome(call(regex, region, i), region);
                }
            }
            assertTrue(Arrays.stream(expected).filter(e -> e[0] >= 0).count() > CYCLE / 4, "the cycle has matches");
            assertTrue(Arrays.stream(expected).filter(e -> e[0] == -1).count() > 0, "the cycle has misses");

            AtomicInteger done = new AtomicInteger();
            onEightThreads(t -> {
                try (OnigRegion region = new OnigRegion()) {
                    for (int k = 0; k < perThread; k++) {
                        int i = (k + 7 * t) % CYCLE; // threads are out of step with each other
                        int[] got = outcome(call(regex, region, i), region);
                        if (!Arrays.equals(expected[i], got)) {
                            throw new AssertionError("thread " + t + ", call " + k + " (" + i + "): expected "
                                    + Arrays.toString(expected[i]) + ", got " + Arrays.toString(got));
                        }
                    }
                }
                done.addAndGet(perThread);
            });
            assertEquals(THREADS * perThread, done.get());
        }
    }

    // Bulk scans and the UTF-8 twin

    private static final String[] BULK_PATTERNS = {"(\\w)(\\d)", "(?i)\u00e9|b", "\\b\\w+\\b", "x*"};
    private static final String[] BULK_SUBJECTS = {
        "a1 b2 \u00e93 \u00c9B",
        "a1 \uD83D\uDE00x4 B\u00e9",
        "lone \uD800 high a1 \uDC00 low b2",
        "",
        "xx yy xxx",
    };

    private static String describe(List<OnigMatch> matches) {
        StringBuilder sb = new StringBuilder();
        for (OnigMatch m : matches) {
            for (int g = 0; g <= m.groupCount(); g++) {
                sb.append(m.start(g)).append('-').append(m.end(g)).append(g < m.groupCount() ? "," : " ");
            }
        }
        return sb.toString();
    }

    @Test
    void bulkScansFromEightThreadsRaceTheTwinAndAgree() throws InterruptedException {
        final int rounds = 40;
        final int scansPerRound = 250;
        String[][] expectedAll = new String[BULK_PATTERNS.length][BULK_SUBJECTS.length];
        int[][] expectedCount = new int[BULK_PATTERNS.length][BULK_SUBJECTS.length];
        for (int p = 0; p < BULK_PATTERNS.length; p++) {
            try (OnigRegex regex = OnigRegex.compile(BULK_PATTERNS[p])) {
                for (int s = 0; s < BULK_SUBJECTS.length; s++) {
                    expectedAll[p][s] = describe(regex.findAll(BULK_SUBJECTS[s]));
                    expectedCount[p][s] = regex.count(BULK_SUBJECTS[s]);
                }
            }
        }
        AtomicInteger scans = new AtomicInteger();
        for (int round = 0; round < rounds; round++) {
            int p = round % BULK_PATTERNS.length;
            // A fresh pattern each round: its twin is compiled by whichever scan comes first.
            try (OnigRegex regex = OnigRegex.compile(BULK_PATTERNS[p])) {
                onEightThreads(t -> {
                    for (int k = 0; k < scansPerRound; k++) {
                        int s = (k + t) % BULK_SUBJECTS.length;
                        if ((k + t) % 2 == 0) {
                            assertEquals(expectedAll[p][s], describe(regex.findAll(BULK_SUBJECTS[s])),
                                    BULK_PATTERNS[p] + " on subject " + s);
                        } else {
                            assertEquals(expectedCount[p][s], regex.count(BULK_SUBJECTS[s]),
                                    BULK_PATTERNS[p] + " on subject " + s);
                        }
                        scans.incrementAndGet();
                    }
                });
            }
        }
        assertEquals(rounds * THREADS * scansPerRound, scans.get());
    }

    // Compiles and frees

    private static final String[] COMPILED = {
        "a(b)c", "(?<n>x)+y", "[", "a{2,1}", "(?i)stra\u00dfe", "\\p{Greek}+", "(a", "\uD83D\uDE00+",
        "(?<x>a)(?<x>b)\\k<x>", "*",
    };

    @Test
    void compilesAndFreesOnEightThreads() throws InterruptedException {
        final int perThread = 2_000;
        int[] expectedCode = new int[COMPILED.length];
        String[] expectedMessage = new String[COMPILED.length];
        for (int p = 0; p < COMPILED.length; p++) {
            OnigRegex regex = new OnigRegex();
            String[] message = new String[1];
            expectedCode[p] = regex.onig_new(COMPILED[p], OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY, message);
            expectedMessage[p] = message[0];
            if (expectedCode[p] == 0) {
                regex.onig_free();
            }
        }
        assertTrue(Arrays.stream(expectedCode).anyMatch(c -> c < 0), "some patterns are refused");

        AtomicInteger compiles = new AtomicInteger();
        onEightThreads(t -> {
            for (int k = 0; k < perThread; k++) {
                int p = (k + 3 * t) % COMPILED.length;
                OnigRegex regex = new OnigRegex();
                String[] message = new String[1];
                try (OnigSyntaxType syntax = OnigSyntaxType.RUBY.copy(); OnigRegion region = new OnigRegion()) {
                    int code = regex.onig_new(COMPILED[p], OnigRegex.ONIG_OPTION_NONE, syntax, message);
                    assertEquals(expectedCode[p], code, COMPILED[p]);
                    assertEquals(expectedMessage[p], message[0], COMPILED[p]);
                    if (code == 0) {
                        int r = regex.onig_search("a" + COMPILED[p], COMPILED[p].length() + 1, 0,
                                COMPILED[p].length() + 1, region, 0);
                        assertTrue(r >= -1, COMPILED[p] + " searched: " + r);
                        regex.onig_free();
                        assertFalse(regex.isValid());
                    } else {
                        assertFalse(regex.isValid());
                    }
                }
                if (expectedCode[p] == 0 && k % 4 == 0) {
                    // compile() also builds and frees the UTF-8 twin of a bulk scan.
                    try (OnigRegex bulk = OnigRegex.compile(COMPILED[p])) {
                        bulk.count("abcxy\u00e9");
                    }
                }
                compiles.incrementAndGet();
            }
        });
        assertEquals(THREADS * perThread, compiles.get());
    }

    // Warnings while other threads compile

    @Test
    void warningsReachTheCompilingThreadOnceEachWhileOthersCompile() throws InterruptedException {
        final int perThread = 500;
        ThreadLocal<List<String>> received = ThreadLocal.withInitial(ArrayList::new);
        AtomicInteger total = new AtomicInteger();
        OnigRegex.setWarningListener((message, verbose) -> {
            received.get().add((verbose ? "verbose: " : "ordinary: ") + message);
            total.incrementAndGet();
        });
        try {
            // Threads 0-2 draw ordinary warnings, 3-5 verbose ones, 6-7 compile clean patterns.
            onEightThreads(t -> {
                String pattern = t < 3 ? "a]" : t < 6 ? "a**" : "(a|b)+c";
                String expected = t < 3 ? "ordinary: regular expression has ']' without escape"
                        : "verbose: redundant nested repeat operator";
                List<String> got = received.get();
                for (int k = 0; k < perThread; k++) {
                    OnigRegex.compile(pattern).close();
                    if (t < 6) {
                        assertEquals(1, got.size(), () -> "after compile " + pattern + ": " + got);
                        assertTrue(got.get(0).startsWith(expected), got.get(0));
                    } else {
                        assertEquals(List.of(), got, pattern);
                    }
                    got.clear();
                }
            });
        } finally {
            OnigRegex.setWarningListener(null);
        }
        assertEquals(6 * perThread, total.get());
    }

    // First fills of the caches, in a process of their own

    private static final int FRESH_RUNS = 5;

    private static void raceInFreshJvms(String group, String... phases) throws Exception {
        for (int run = 0; run < FRESH_RUNS; run++) {
            ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), FirstUseRaceMain.class.getName(), group);
            assertEquals(0, child.exitCode, child::toString);
            for (String phase : phases) {
                assertTrue(child.lines.contains("phase " + phase + " ok"), () -> phase + " missing: " + child);
            }
        }
    }

    @Test
    void firstUseOfEveryObjectCacheRacedInAFreshJvm() throws Exception {
        raceInFreshJvms("objects", "handle", "syntax copy", "region node field", "capture tree node",
                "capture tree walk", "name enumeration", "split", "bulk scan twin");
    }

    @Test
    void firstWarningDeliveriesRacedInAFreshJvm() throws Exception {
        raceInFreshJvms("warnings", "warning hooks", "warning delivery");
    }
}
