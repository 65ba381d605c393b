package vexmar;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReferenceArray;

/**
 * Child process of {@link RaceTest}: rounds in which worker threads use shared native objects
 * while another thread releases (or recompiles) them under their feet. A call that loses the race
 * must throw IllegalStateException "handle is invalid"; a call that wins must give the answer that
 * the same call gave before the race. Freed memory is handed out again at once (the disrupting
 * thread makes objects of the same kind right after a release), so that a call still reading a
 * released object sees someone else's data rather than its own.
 *
 * <p>Arguments: a scenario ({@code search}, {@code bulk}, {@code names}, {@code region},
 * {@code syntax}, {@code recompile}, {@code reopen}, {@code subject}, {@code scanner} or {@code line}) and a number of rounds. Prints "race SCENARIO rounds R
 * calls C refused F" and exits 0 when every call behaved, else prints each misbehaving call and
 * exits 1.
 */
final class RaceMain {
    private static final int WORKERS = 6;
    static final String INVALID = "handle is invalid";

    private static final List<String> wrong = Collections.synchronizedList(new ArrayList<>());
    private static final AtomicLong calls = new AtomicLong();
    private static final AtomicLong refused = new AtomicLong();

    public static void main(String[] args) throws Exception {
        String scenario = args[0];
        int rounds = Integer.parseInt(args[1]);
        Random random = new Random(scenario.hashCode());
        for (int round = 0; round < rounds && wrong.isEmpty(); round++) {
            switch (scenario) {
                case "search" -> patternRound(random, RaceMain::searchCall, CONTACT);
                case "bulk" -> patternRound(random, RaceMain::bulkCall, CONTACT);
                case "names" -> patternRound(random, RaceMain::namesCall, NAMED);
                case "region" -> regionRound(random);
                case "syntax" -> syntaxRound(random);
                case "recompile" -> recompileRound(random, false);
                case "reopen" -> recompileRound(random, true);
                case "subject" -> subjectRound(random, false);
                case "scanner" -> subjectRound(random, true);
                case "line" -> lineRound(random);
                default -> {
                    System.out.println("unknown scenario " + scenario);
                    System.exit(2);
                }
            }
        }
        System.out.printf("race %s rounds %d calls %d refused %d%n", scenario, rounds, calls.get(), refused.get());
        if (!wrong.isEmpty()) {
            wrong.stream().limit(20).forEach(System.out::println);
            System.out.println(wrong.size() + " calls misbehaved");
            System.exit(1);
        }
    }

    /**
     * Records how call {@code k} of thread {@code t} (-1: the disrupting thread) ended when it threw.
     *
     * @return true when it was refused
     */
    private static boolean settle(int t, long k, Throwable e) {
        if (e instanceof IllegalStateException && INVALID.equals(e.getMessage())) {
            refused.incrementAndGet();
            return true;
        }
        StringBuilder sb = new StringBuilder("thread " + t + ", call " + k + ": " + e);
        for (StackTraceElement frame : e.getStackTrace()) {
            sb.append("\n    at ").append(frame);
        }
        wrong.add(sb.toString());
        return false;
    }

    static void check(boolean ok, String what) {
        if (!ok) {
            throw new AssertionError(what);
        }
    }

    private interface Worker {
        /** Call {@code k} of thread {@code t}; throws AssertionError on a wrong answer. */
        void call(int t, long k);
    }

    /**
     * Starts the workers and the disruptor together. Each worker calls until {@code stop} is set
     * or, when {@code refusalEnds}, until its first refused call (after which the object is gone
     * for good, and one more call must be refused too). The disruptor runs when the workers have
     * made {@code callsFirst} calls between them; when it returns, the workers are stopped.
     */
    private static void race(Worker worker, boolean refusalEnds, long callsFirst, Runnable disruptor)
            throws Exception {
        CyclicBarrier barrier = new CyclicBarrier(WORKERS + 1);
        AtomicLong made = new AtomicLong();
        boolean[] stop = new boolean[1];
        Thread[] threads = new Thread[WORKERS];
        for (int i = 0; i < WORKERS; i++) {
            int t = i;
            threads[i] = new Thread(() -> {
                try {
                    barrier.await(30, TimeUnit.SECONDS);
                } catch (Exception e) {
                    wrong.add("barrier: " + e);
                    return;
                }
                for (long k = 0; ; k++) {
                    synchronized (stop) {
                        if (stop[0]) {
                            return;
                        }
                    }
                    calls.incrementAndGet();
                    made.incrementAndGet();
                    try {
                        worker.call(t, k);
                    } catch (Throwable e) {
                        if (!settle(t, k, e)) {
                            return;
                        }
                        if (refusalEnds) {
                            try {
                                worker.call(t, k + 1);
                                wrong.add("thread " + t + ": a call after a refused one was not refused");
                            } catch (Throwable again) {
                                settle(t, k + 1, again);
                            }
                            return;
                        }
                    }
                }
            }, "race-" + i);
            threads[i].start();
        }
        barrier.await(30, TimeUnit.SECONDS);
        while (made.get() < callsFirst) {
            Thread.onSpinWait();
        }
        disruptor.run();
        synchronized (stop) {
            stop[0] = true;
        }
        for (Thread thread : threads) {
            thread.join(TimeUnit.SECONDS.toMillis(60));
            if (thread.isAlive()) {
                wrong.add(thread.getName() + " still running a minute after the round ended");
                return;
            }
        }
    }

    /** Spins for up to {@code maxMicros} microseconds, so that a release lands inside a call. */
    private static void pause(Random random, int maxMicros) {
        long until = System.nanoTime() + random.nextInt(maxMicros + 1) * 1_000L;
        while (System.nanoTime() < until) {
            Thread.onSpinWait();
        }
    }

    // ---- One shared pattern, released by another thread ----

    private static final String CONTACT = "(\\w+)@(\\w+)(?:\\.(com|org))?";
    /** A long subject, so that a release falls inside a scan rather than between two. */
    private static final String TEXT;
    static {
        StringBuilder sb = new StringBuilder();
        String[] words = {"mail ann@example.com now", "b\u00e9b\u00e9@\u00e9cole.org;", "\uD83D\uDE00z@y.com",
            "no address here,", "a@b.net c@d.org", "x@\uD800y "};
        for (int i = 0; sb.length() < 6_000; i++) {
            sb.append(words[i % words.length]).append(i % 7 == 0 ? "; " : " ");
        }
        TEXT = sb.toString();
    }
    private static final String[] SUBJECTS = {TEXT, TEXT.substring(0, 3_001), "bob@host", "", "nothing"};

    /** Many names, one of them on two groups, so that an enumeration takes a while. */
    private static final String NAMED;
    static {
        StringBuilder sb = new StringBuilder("(?<dup>q)(?<dup>r)?");
        for (int i = 0; i < 120; i++) {
            sb.append("(?<name").append(i).append(">x").append(i).append(")?");
        }
        NAMED = sb.toString();
    }

    private static OnigRegex shared;
    private static String[][] expectedSearch;
    private static String[] expectedFindAll;
    private static int[] expectedCount;
    private static String[] expectedSplit;
    private static String[] expectedOnigSplit;
    private static String expectedNames;
    private static int[] expectedBackref;

    static String outcome(int result, OnigRegion region) {
        if (result < 0) {
            return Integer.toString(result);
        }
        StringBuilder sb = new StringBuilder().append(result).append(':');
        for (int g = 0; g < region.count(); g++) {
            sb.append(region.begin(g)).append('-').append(region.end(g)).append(' ');
        }
        return sb.toString();
    }

    static String describe(List<OnigMatch> matches) {
        StringBuilder sb = new StringBuilder();
        for (OnigMatch m : matches) {
            for (int g = 0; g <= m.groupCount(); g++) {
                sb.append(m.start(g)).append('-').append(m.end(g)).append(g < m.groupCount() ? "," : " ");
            }
        }
        return sb.toString();
    }

    /** Search call {@code kind} of subject {@code s}: forward search, backward search or match. */
    private static int search(OnigRegex regex, int s, int kind, OnigRegion region) {
        String subject = SUBJECTS[s];
        int n = subject.length();
        return switch (kind) {
            case 0 -> regex.onig_search(subject, n, 0, n, region, OnigRegex.ONIG_OPTION_NONE);
            case 1 -> regex.onig_search(subject, n, n, 0, region, OnigRegex.ONIG_OPTION_NONE);
            default -> regex.onig_match(subject, n, 0, region, OnigRegex.ONIG_OPTION_NONE);
        };
    }

    private static String names(OnigRegex regex) {
        StringBuilder sb = new StringBuilder();
        int r = regex.onig_foreach_name((name, groups, self) -> {
            sb.append(name).append('=').append(Arrays.toString(groups)).append(' ');
            return 0;
        });
        return r + " " + sb;
    }

    /** The workers' own regions of a round. */
    private static final OnigRegion[] workerRegions = new OnigRegion[WORKERS];

    private static void expectations() {
        if (expectedSearch != null) {
            return;
        }
        try (OnigRegex contact = OnigRegex.compile(CONTACT); OnigRegex named = OnigRegex.compile(NAMED);
                OnigRegion region = new OnigRegion()) {
            expectedSearch = new String[SUBJECTS.length][3];
            expectedFindAll = new String[SUBJECTS.length];
            expectedCount = new int[SUBJECTS.length];
            expectedSplit = new String[SUBJECTS.length];
            expectedOnigSplit = new String[SUBJECTS.length];
            for (int s = 0; s < SUBJECTS.length; s++) {
                for (int kind = 0; kind < 3; kind++) {
                    expectedSearch[s][kind] = outcome(search(contact, s, kind, region), region);
                }
                expectedFindAll[s] = describe(contact.findAll(SUBJECTS[s]));
                expectedCount[s] = contact.count(SUBJECTS[s]);
                expectedSplit[s] = contact.split(SUBJECTS[s], 0).toString();
                expectedOnigSplit[s] = onigSplit(contact, s);
            }
            check(expectedCount[0] > 100, "the long subject has many matches");
            expectedNames = names(named);
            expectedBackref = new int[] {named.onig_name_to_backref_number("dup", null),
                named.onig_name_to_backref_number("name77", null)};
        }
    }

    private static void searchCall(int t, long k) {
        int s = (int) ((k + t) % SUBJECTS.length);
        int kind = (int) ((k / SUBJECTS.length + t) % 3);
        OnigRegion region = workerRegions[t];
        String got = outcome(search(shared, s, kind, region), region);
        check(expectedSearch[s][kind].equals(got), "search " + kind + " of subject " + s + ": " + got);
    }

    private static void bulkCall(int t, long k) {
        int s = (int) ((k + t) % SUBJECTS.length);
        switch ((int) ((k / SUBJECTS.length + t) % 4)) {
            case 0 -> check(expectedFindAll[s].equals(describe(shared.findAll(SUBJECTS[s]))), "findAll of " + s);
            case 1 -> check(expectedCount[s] == shared.count(SUBJECTS[s]), "count of " + s);
            case 2 -> check(expectedSplit[s].equals(shared.split(SUBJECTS[s], 0).toString()), "split of " + s);
            default -> {
                String got = onigSplit(shared, s);
                check(expectedOnigSplit[s].equals(got), "onig_split of " + s + ": " + got);
            }
        }
    }

    /** What onig_split returns and the pieces it adds to a list. */
    private static String onigSplit(OnigRegex regex, int s) {
        List<String> pieces = new ArrayList<>();
        int r = regex.onig_split(SUBJECTS[s], 0, OnigRegex.ONIG_OPTION_NONE, pieces);
        return r + " " + pieces;
    }

    private static void namesCall(int t, long k) {
        if ((k + t) % 2 == 0) {
            String got = names(shared);
            check(expectedNames.equals(got), "onig_foreach_name: " + got);
        } else {
            int dup = shared.onig_name_to_backref_number("dup", null);
            int other = shared.onig_name_to_backref_number("name77", null);
            check(expectedBackref[0] == dup && expectedBackref[1] == other,
                    "onig_name_to_backref_number: " + dup + ", " + other);
        }
    }

    /** A shared pattern searched by the workers and closed by the disruptor mid-call. */
    private static void patternRound(Random random, Worker worker, String pattern) throws Exception {
        expectations();
        shared = OnigRegex.compile(pattern);
        for (int t = 0; t < WORKERS; t++) {
            workerRegions[t] = new OnigRegion();
        }
        // Warm the twin first in some rounds, so that both scan paths lose the race.
        if (random.nextBoolean()) {
            shared.count("a@b");
        }
        OnigRegex regex = shared;
        long first = random.nextInt(3 * WORKERS);
        race(worker, true, first, () -> {
            pause(random, 300);
            regex.close();
            // Hand the freed memory out again: a call still reading the old pattern reads these.
            List<OnigRegex> reuse = new ArrayList<>();
            for (int i = 0; i < 8; i++) {
                reuse.add(OnigRegex.compile(i % 2 == 0 ? "[a-z]+" : "(?<n>x)|zz"));
                reuse.get(i).count("abc zz");
            }
            reuse.forEach(OnigRegex::close);
        });
        for (OnigRegion region : workerRegions) {
            region.close();
        }
    }

    // ---- Cached subjects and scanners released by another thread ----

    private static final String[] SCANNED = {"\\w+@", "(\\w+)@(\\w+)", "\\s+", "\u00e9"};

    /**
     * Workers search, scan and ask a scanner about a shared OnigString; the disruptor closes the
     * OnigString or, with {@code closeScanner}, the scanner, and hands the freed memory out again.
     */
    private static void subjectRound(Random random, boolean closeScanner) throws Exception {
        expectations();
        int[] positions = {0, 17, 400, 2_999};
        String[][] expectedNext = new String[SUBJECTS.length][positions.length];
        try (OnigScanner probe = new OnigScanner(SCANNED)) {
            for (int s = 0; s < SUBJECTS.length; s++) {
                for (int p = 0; p < positions.length; p++) {
                    int at = Math.min(positions[p], SUBJECTS[s].length());
                    expectedNext[s][p] = String.valueOf(probe.findNextMatch(SUBJECTS[s], at));
                }
            }
        }
        shared = OnigRegex.compile(CONTACT);
        int s = random.nextInt(SUBJECTS.length);
        OnigString subject = new OnigString(SUBJECTS[s]);
        for (int t = 0; t < WORKERS; t++) {
            workerRegions[t] = new OnigRegion();
        }
        OnigScanner scanner = new OnigScanner(SCANNED);
        race((t, k) -> {
            int p = (int) ((k / 4 + t) % positions.length);
            int at = Math.min(positions[p], SUBJECTS[s].length());
            if (closeScanner) {
                OnigScannerMatch m = k % 2 == 0 ? scanner.findNextMatch(SUBJECTS[s], at) : scanner.findNextMatch(subject, at);
                check(expectedNext[s][p].equals(String.valueOf(m)), "scanner on " + s + " from " + at);
                return;
            }
            switch ((int) (k % 4)) {
                case 0 -> check(expectedNext[s][p].equals(String.valueOf(scanner.findNextMatch(subject, at))),
                        "scanner on " + s + " from " + at);
                case 1 -> check(expectedFindAll[s].equals(describe(shared.findAll(subject))), "findAll of " + s);
                case 2 -> check(expectedCount[s] == shared.count(subject), "count of " + s);
                default -> {
                    OnigRegion region = workerRegions[t];
                    int n = SUBJECTS[s].length();
                    String got = outcome(shared.onig_search(subject, n, 0, n, region, 0), region);
                    check(expectedSearch[s][0].equals(got), "search of " + s + ": " + got);
                }
            }
        }, true, random.nextInt(3 * WORKERS), () -> {
            pause(random, 300);
            if (closeScanner) {
                scanner.close();
            } else {
                subject.close();
            }
            List<OnigString> reuse = new ArrayList<>();
            for (int i = 0; i < 8; i++) {
                reuse.add(new OnigString(SUBJECTS[i % SUBJECTS.length]));
            }
            reuse.forEach(OnigString::close);
        });
        scanner.close();
        subject.close();
        shared.close();
        for (OnigRegion region : workerRegions) {
            region.close();
        }
    }

    // ---- A scanner's line reset and closed by another thread ----

    /** What a search or a reset of an OnigLine that another thread holds raises. */
    private static boolean lineBusy(Throwable e) {
        return e instanceof IllegalStateException && e.getMessage() != null && e.getMessage().contains("another thread");
    }

    /**
     * Workers ask a shared scanner about a shared OnigLine; the disruptor resets the line from one
     * text to another of the same length again and again (each reset may find a worker searching,
     * and a search may find a reset under way: either call raises IllegalStateException), then
     * closes it. Every answer given must be that of one of the two texts: an answer taken from the
     * scanner's memory of the other text would mix them.
     */
    private static void lineRound(Random random) throws Exception {
        int[] positions = {0, 17, 400, 2_999};
        String[] texts = {SUBJECTS[1], new StringBuilder(SUBJECTS[1]).reverse().toString()};
        String[][] want = new String[texts.length][positions.length];
        try (OnigScanner probe = new OnigScanner(SCANNED)) {
            for (int s = 0; s < texts.length; s++) {
                for (int p = 0; p < positions.length; p++) {
                    want[s][p] = String.valueOf(probe.findNextMatch(texts[s], positions[p]));
                }
            }
        }
        OnigScanner scanner = new OnigScanner(SCANNED);
        OnigLine line = new OnigLine(texts[0]);
        race((t, k) -> {
            int p = (int) ((k / 4 + t) % positions.length);
            OnigScannerMatch m;
            try {
                m = scanner.findNextMatch(line, positions[p]);
            } catch (IllegalStateException e) {
                if (!lineBusy(e)) {
                    throw e;
                }
                return;
            }
            String got = String.valueOf(m);
            check(got.equals(want[0][p]) || got.equals(want[1][p]), "line from " + positions[p] + ": " + got);
        }, true, random.nextInt(3 * WORKERS), () -> {
            for (int i = 0; i < 200; i++) {
                try {
                    line.reset(texts[(i + 1) % 2]);
                } catch (IllegalStateException e) {
                    if (!lineBusy(e)) {
                        settle(-1, i, e);
                    }
                }
                pause(random, 20);
            }
            line.close();
            List<OnigLine> reuse = new ArrayList<>();
            for (int i = 0; i < 8; i++) {
                reuse.add(new OnigLine(texts[i % 2]));
            }
            reuse.forEach(OnigLine::close);
        });
        scanner.close();
    }

    // ---- Regions released by another thread ----

    private static final String GROUPS = "(" + "(\\w)".repeat(30) + "@)";
    private static final String GROUP_SUBJECT = "x ".repeat(4_000) + "abcdefghijklmnopqrstuvwxyzabcd@ tail";
    private static String expectedGroups;

    /**
     * Every worker searches with its own region (31 groups, so that a search into a new region
     * grows it) and often swaps it for a new one; the disruptor closes random workers' regions, and
     * a worker whose region is gone takes a new one.
     */
    private static void regionRound(Random random) throws Exception {
        try (OnigRegex regex = OnigRegex.compile(GROUPS)) {
            int n = GROUP_SUBJECT.length();
            if (expectedGroups == null) {
                try (OnigRegion region = new OnigRegion()) {
                    expectedGroups = outcome(regex.onig_search(GROUP_SUBJECT, n, 0, n, region, 0), region);
                    check(region.count() == 32, "31 groups");
                }
            }
            AtomicReferenceArray<OnigRegion> regions = new AtomicReferenceArray<>(WORKERS);
            for (int t = 0; t < WORKERS; t++) {
                regions.set(t, new OnigRegion());
            }
            race((t, k) -> {
                OnigRegion region = regions.get(t);
                try {
                    if (k % 3 == 2) {
                        // The worker retires its own region too, at times just as the disruptor does.
                        region.close();
                        region = new OnigRegion();
                        regions.set(t, region);
                    }
                    String got = outcome(regex.onig_search(GROUP_SUBJECT, n, 0, n, region, 0), region);
                    check(expectedGroups.equals(got), "search into a region: " + got);
                } catch (IllegalStateException e) {
                    // The disruptor closed this region: every later use of it is refused as well.
                    try {
                        region.count();
                        throw new AssertionError("a closed region answered count()");
                    } catch (IllegalStateException again) {
                        check(INVALID.equals(again.getMessage()), "count() of a closed region: " + again);
                    }
                    regions.set(t, new OnigRegion());
                    throw e;
                }
            }, false, random.nextInt(2 * WORKERS), () -> {
                for (int i = 0; i < 12; i++) {
                    pause(random, 200);
                    try {
                        // The worker may be closing the same region: one of the two closes is refused.
                        regions.get(random.nextInt(WORKERS)).close();
                    } catch (IllegalStateException e) {
                        settle(-1, i, e);
                    }
                    List<OnigRegion> reuse = new ArrayList<>();
                    for (int j = 0; j < 4; j++) {
                        OnigRegion r = new OnigRegion();
                        r.onig_region_resize(2 + j);
                        reuse.add(r);
                    }
                    reuse.forEach(OnigRegion::close);
                }
            });
            for (int t = 0; t < WORKERS; t++) {
                regions.get(t).close();
            }
        }
    }

    // ---- A syntax record released while other threads compile with it ----

    private static final String[] SYNTAX_PATTERNS = {CONTACT, "(?<w>\\w+)\\s+\\k<w>", "[[:upper:]]\\d{2,}", "a|b+"};
    private static final String SYNTAX_SUBJECT = "the the A12 bb x@y.org abab B3 C45";
    private static String[] expectedSyntax;

    /**
     * Workers compile with a shared copy of the Ruby syntax (through onig_new and compile()) and
     * scan with what they made; the disruptor closes the copy and makes empty records, which the
     * engine would read as a syntax without any operators, in its place.
     */
    private static void syntaxRound(Random random) throws Exception {
        if (expectedSyntax == null) {
            expectedSyntax = new String[SYNTAX_PATTERNS.length];
            for (int p = 0; p < SYNTAX_PATTERNS.length; p++) {
                try (OnigRegex regex = OnigRegex.compile(SYNTAX_PATTERNS[p])) {
                    expectedSyntax[p] = describe(regex.findAll(SYNTAX_SUBJECT));
                }
            }
        }
        OnigSyntaxType syntax = OnigSyntaxType.RUBY.copy();
        List<OnigSyntaxType> reuse = new ArrayList<>();
        race((t, k) -> {
            int p = (int) ((k + t) % SYNTAX_PATTERNS.length);
            OnigRegex regex;
            if (k % 2 == 0) {
                regex = new OnigRegex();
                String[] message = new String[1];
                int r = regex.onig_new(SYNTAX_PATTERNS[p], OnigRegex.ONIG_OPTION_NONE, syntax, message);
                check(r == 0, "onig_new of " + SYNTAX_PATTERNS[p] + ": " + r + " " + message[0]);
            } else {
                regex = OnigRegex.compile(SYNTAX_PATTERNS[p], OnigRegex.ONIG_OPTION_NONE, syntax);
            }
            try {
                String got = describe(regex.findAll(SYNTAX_SUBJECT));
                check(expectedSyntax[p].equals(got), SYNTAX_PATTERNS[p] + " compiled with the copy: " + got);
            } finally {
                regex.close();
            }
        }, true, random.nextInt(4 * WORKERS), () -> {
            pause(random, 100);
            syntax.close();
            for (int i = 0; i < 8; i++) {
                reuse.add(OnigSyntaxType.create());
            }
        });
        reuse.forEach(OnigSyntaxType::close);
    }

    // ---- A live pattern compiled again while other threads scan with it ----

    /**
     * Workers scan one pattern while the disruptor compiles the same pattern into it again and
     * again; with {@code reopen}, it closes the pattern before each compile, so that the workers
     * also meet it closed and then brought back.
     */
    private static void recompileRound(Random random, boolean reopen) throws Exception {
        expectations();
        try (OnigRegex regex = OnigRegex.compile(CONTACT)) {
            race((t, k) -> {
                int s = (int) ((k + t) % SUBJECTS.length);
                switch ((int) (k % 3)) {
                    case 0 -> check(expectedFindAll[s].equals(describe(regex.findAll(SUBJECTS[s]))), "findAll of " + s);
                    case 1 -> check(expectedCount[s] == regex.count(SUBJECTS[s]), "count of " + s);
                    default -> check(expectedSplit[s].equals(regex.split(SUBJECTS[s], 0).toString()), "split of " + s);
                }
            }, false, random.nextInt(2 * WORKERS), () -> {
                for (int i = 0; i < 30; i++) {
                    pause(random, 200);
                    if (reopen) {
                        regex.close();
                        pause(random, 50);
                    }
                    String[] message = new String[1];
                    int r = regex.onig_new(CONTACT, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY, message);
                    if (r != 0) {
                        wrong.add("recompiling a live pattern: " + r + " " + message[0]);
                    }
                    List<OnigRegex> reuse = new ArrayList<>();
                    for (int j = 0; j < 4; j++) {
                        reuse.add(OnigRegex.compile("[a-z]+|(?<n>x)"));
                        reuse.get(j).count("abc x");
                    }
                    reuse.forEach(OnigRegex::close);
                }
            });
            if (expectedCount[0] != regex.count(SUBJECTS[0])) {
                wrong.add("the recompiled pattern counts otherwise than before");
            }
        }
    }
}
