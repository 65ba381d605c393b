package vexmarbench;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * Runs the peers of one case that are timed here (the engine in C) round-robin, so that a change in
 * machine load hits all of them, and keeps medians; peers timed by JMH only hold its samples.
 */
final class Measure {
    /** One timed run: returns its nanoseconds and writes what it found into {@code found}. */
    interface Run {
        long ns(Found found);
    }

    /** What one run found, to check that the peers did the same work. */
    static final class Found {
        long count;
        /** The run stopped at its deadline before the end of the work. */
        boolean partial;
    }

    /** A contender in one case. */
    static final class Peer {
        final String name;
        final Run run;
        /** True when its result must equal the baseline's (the same engine on the same text). */
        final boolean sameEngine;
        int warmups;
        int reps;
        /** The JMH benchmark (class.method) that times this peer; null for a peer timed here. */
        String jmhBenchmark;
        /** Its JMH parameters. */
        Map<String, String> jmhParams;

        final List<Long> samples = new ArrayList<>();
        /** The round of each sample, to pair it with the samples of other peers of the same round. */
        final List<Integer> rounds = new ArrayList<>();
        long count = -1;
        boolean partial;

        Peer(String name, boolean sameEngine, Run run) {
            this.name = name;
            this.sameEngine = sameEngine;
            this.run = run;
        }

        long median() {
            return Measure.median(samples.stream().mapToLong(Long::longValue).toArray());
        }

        long min() {
            return samples.stream().mapToLong(Long::longValue).min().orElse(0);
        }
    }

    private Measure() {
    }

    static long median(long[] s) {
        Arrays.sort(s);
        int n = s.length;
        return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }

    static double median(double[] s) {
        Arrays.sort(s);
        int n = s.length;
        return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }

    static Peer peer(String name, boolean sameEngine, int warmups, int reps, Run run) {
        Peer p = new Peer(name, sameEngine, run);
        p.warmups = warmups;
        p.reps = reps;
        return p;
    }

    static void run(List<Peer> peers) {
        boolean active = true;
        for (int round = 0; active; round++) {
            active = false;
            for (Peer p : peers) {
                if (round >= p.warmups + p.reps) {
                    continue;
                }
                Found found = new Found();
                long ns = p.run.ns(found);
                if (round >= p.warmups) {
                    p.samples.add(ns);
                    p.rounds.add(round);
                    p.count = found.count;
                    p.partial |= found.partial;
                }
                active = true;
            }
        }
    }
}
