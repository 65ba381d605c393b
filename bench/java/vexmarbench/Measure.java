package vexmarbench;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** Runs the peers of one case round-robin (so a change in machine load hits all of them) and keeps medians. */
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
        long budgetNs = Long.MAX_VALUE;
        /** The JMH benchmark and parameters that time this peer ({@link Bench#jmhKey}); null for a peer timed here. */
        String jmh;

        final List<Long> samples = new ArrayList<>();
        /** The round of each sample, to pair it with the samples of other peers of the same round. */
        final List<Integer> rounds = new ArrayList<>();
        long count = -1;
        boolean partial;
        long spentNs;

        Peer(String name, boolean sameEngine, Run run) {
            this.name = name;
            this.sameEngine = sameEngine;
            this.run = run;
        }

        /** Few runs for a peer whose single run may take seconds. */
        Peer slow(long budgetNs) {
            this.budgetNs = budgetNs;
            this.warmups = 0;
            this.reps = Math.min(reps, 3);
            return this;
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
                if (round >= p.warmups + p.reps || (p.spentNs > p.budgetNs && !p.samples.isEmpty())) {
                    continue;
                }
                Found found = new Found();
                long ns = p.run.ns(found);
                p.spentNs += ns;
                if (round >= p.warmups || p.spentNs > p.budgetNs) {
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
