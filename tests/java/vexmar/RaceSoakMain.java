package vexmar;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReferenceArray;

/**
 * Child process of {@link RaceSoakTest}: for {@code seconds} seconds, eight threads use, close,
 * replace and recompile a few shared patterns, regions and syntax copies at random. A call that
 * meets a closed object must throw IllegalStateException "handle is invalid"; one that gets an
 * answer must get the right one. Prints "operations N refused R unexpected U" and exits 0 when
 * nothing unexpected happened, else prints the first unexpected outcomes and exits 1.
 */
final class RaceSoakMain {
    private static final int THREADS = 8;
    private static final String[] PATTERNS = {"(\\w+)@(\\w+)", "(?<word>\\p{L}+)", "[,;] ?", "(?i)\u00e9t\u00e9|b+"};
    private static final String SUBJECT = "alpha, beta; ann@example \u00c9T\u00c9 gamma bb, \uD83D\uDE00 x@y; "
            .repeat(20);

    private static final AtomicReferenceArray<OnigRegex> patterns = new AtomicReferenceArray<>(PATTERNS.length);
    private static final AtomicReferenceArray<OnigRegion> regions = new AtomicReferenceArray<>(THREADS);
    private static final AtomicReferenceArray<OnigSyntaxType> syntaxes = new AtomicReferenceArray<>(2);
    private static final String[] expectedFindAll = new String[PATTERNS.length];
    private static final int[] expectedCount = new int[PATTERNS.length];
    private static final String[] expectedSplit = new String[PATTERNS.length];
    private static final String[] expectedSearch = new String[PATTERNS.length];

    private static final AtomicLong operations = new AtomicLong();
    private static final AtomicLong refused = new AtomicLong();
    private static final List<String> unexpected = new ArrayList<>();

    public static void main(String[] args) throws Exception {
        long seconds = Long.parseLong(args[0]);
        try (OnigRegion region = new OnigRegion()) {
            for (int p = 0; p < PATTERNS.length; p++) {
                patterns.set(p, OnigRegex.compile(PATTERNS[p]));
                expectedFindAll[p] = RaceMain.describe(patterns.get(p).findAll(SUBJECT));
                expectedCount[p] = patterns.get(p).count(SUBJECT);
                expectedSplit[p] = patterns.get(p).split(SUBJECT, 0).toString();
                expectedSearch[p] = search(patterns.get(p), region);
            }
        }
        for (int t = 0; t < THREADS; t++) {
            regions.set(t, new OnigRegion());
        }
        for (int s = 0; s < syntaxes.length(); s++) {
            syntaxes.set(s, OnigSyntaxType.RUBY.copy());
        }
        long deadline = System.nanoTime() + seconds * 1_000_000_000L;
        Thread[] threads = new Thread[THREADS];
        for (int i = 0; i < THREADS; i++) {
            int t = i;
            threads[i] = new Thread(() -> {
                while (System.nanoTime() < deadline) {
                    operations.incrementAndGet();
                    try {
                        operation(t);
                    } catch (IllegalStateException e) {
                        if (RaceMain.INVALID.equals(e.getMessage())) {
                            refused.incrementAndGet();
                        } else {
                            report(t, e);
                        }
                    } catch (Throwable e) {
                        report(t, e);
                    }
                }
            }, "race-soak-" + i);
            threads[i].start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        for (int p = 0; p < PATTERNS.length; p++) {
            patterns.get(p).close();
        }
        for (int t = 0; t < THREADS; t++) {
            regions.get(t).close();
        }
        for (int s = 0; s < syntaxes.length(); s++) {
            syntaxes.get(s).close();
        }
        System.out.printf("operations %d refused %d unexpected %d%n", operations.get(), refused.get(),
                unexpected.size());
        synchronized (unexpected) {
            if (!unexpected.isEmpty()) {
                unexpected.stream().limit(20).forEach(System.out::println);
                System.exit(1);
            }
        }
    }

    private static void report(int t, Throwable e) {
        StringBuilder sb = new StringBuilder("thread " + t + ": " + e);
        for (StackTraceElement frame : e.getStackTrace()) {
            sb.append("\n    at ").append(frame);
        }
        synchronized (unexpected) {
            unexpected.add(sb.toString());
        }
    }

    private static String search(OnigRegex regex, OnigRegion region) {
        return RaceMain.outcome(regex.onig_search(SUBJECT, SUBJECT.length(), 0, SUBJECT.length(), region, 0), region);
    }

    /** One operation of thread {@code t}, picked at random; uses far outnumber closes. */
    private static void operation(int t) {
        ThreadLocalRandom random = ThreadLocalRandom.current();
        int p = random.nextInt(PATTERNS.length);
        OnigRegex regex = patterns.get(p);
        int pick = random.nextInt(100);
        if (pick < 15) {
            RaceMain.check(expectedFindAll[p].equals(RaceMain.describe(regex.findAll(SUBJECT))), "findAll " + p);
        } else if (pick < 30) {
            RaceMain.check(expectedCount[p] == regex.count(SUBJECT), "count " + p);
        } else if (pick < 40) {
            RaceMain.check(expectedSplit[p].equals(regex.split(SUBJECT, 0).toString()), "split " + p);
        } else if (pick < 45) {
            List<String> pieces = new ArrayList<>();
            int r = regex.onig_split(SUBJECT, 0, 0, pieces);
            RaceMain.check(r >= OnigRegex.ONIG_MISMATCH && expectedSplit[p].equals(pieces.toString()),
                    "onig_split " + p + ": " + r);
        } else if (pick < 60) {
            // This thread's own region, which another thread may close at any time.
            RaceMain.check(expectedSearch[p].equals(search(regex, regions.get(t))), "search " + p);
        } else if (pick < 65) {
            int[] names = new int[1];
            regex.onig_foreach_name((name, groups, self) -> {
                names[0] += groups.length;
                return 0;
            });
            RaceMain.check(names[0] == (p == 1 ? 1 : 0), "names " + p);
        } else if (pick < 75) {
            OnigSyntaxType syntax = syntaxes.get(random.nextInt(syntaxes.length()));
            try (OnigRegex made = OnigRegex.compile(PATTERNS[p], 0, syntax)) {
                RaceMain.check(expectedCount[p] == made.count(SUBJECT), "compiled with a syntax copy " + p);
            }
        } else if (pick < 82) {
            String[] message = new String[1];
            int r = regex.onig_new(PATTERNS[p], 0, OnigSyntaxType.RUBY, message);
            RaceMain.check(r == 0, "recompile " + p + ": " + r + " " + message[0]);
        } else if (pick < 86) {
            // Closed in place: other threads may still be using it, and see it closed until it is replaced.
            if (pick < 84) {
                regex.close();
            } else {
                regions.get(random.nextInt(THREADS)).close();
            }
        } else if (pick < 87) {
            syntaxes.get(random.nextInt(syntaxes.length())).close();
        } else {
            replaceClosed(random);
        }
    }

    /** Puts a new object in place of a closed pattern, region or syntax copy. */
    private static void replaceClosed(ThreadLocalRandom random) {
        int p = random.nextInt(PATTERNS.length);
        OnigRegex regex = patterns.get(p);
        if (!regex.isValid()) {
            OnigRegex fresh = OnigRegex.compile(PATTERNS[p]);
            if (!patterns.compareAndSet(p, regex, fresh)) {
                fresh.close();
            }
        }
        int t = random.nextInt(THREADS);
        OnigRegion region = regions.get(t);
        if (!region.isValid()) {
            OnigRegion fresh = new OnigRegion();
            if (!regions.compareAndSet(t, region, fresh)) {
                fresh.close();
            }
        }
        int s = random.nextInt(syntaxes.length());
        OnigSyntaxType syntax = syntaxes.get(s);
        if (!syntax.isValid()) {
            OnigSyntaxType fresh = OnigSyntaxType.RUBY.copy();
            if (!syntaxes.compareAndSet(s, syntax, fresh)) {
                fresh.close();
            }
        }
    }
}
