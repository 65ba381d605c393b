package vexmar;

/**
 * Child process of {@link DefaultLimitsTest}: in a JVM whose engine-wide settings nothing has
 * changed, runs a runaway pattern, {@code (?:a|a){1,22}b} on 300 'a's (about 2^22 ways to fail at
 * each of 300 positions), through onig_search, findAll and count, each on a thread of its own that
 * gets {@code seconds} seconds. Prints "limits MATCH SEARCH" with the defaults, then per call
 * "CALL returned R in N ms", "CALL threw CODE in N ms" (an OnigException) or "CALL still running
 * after N ms" (and then exits 1 at once, since a native call cannot be interrupted).
 */
final class DefaultLimitsMain {
    public static void main(String[] args) throws Exception {
        long limitMs = Long.parseLong(args[0]) * 1000;
        System.out.println("limits " + OnigRegex.onig_get_retry_limit_in_match() + " "
                + OnigRegex.onig_get_retry_limit_in_search());
        String subject = "a".repeat(300);
        try (OnigRegex regex = OnigRegex.compile("(?:a|a){1,22}b"); OnigRegion region = new OnigRegion()) {
            // Where the pattern does not run away, the defaults do not get in its way.
            System.out.println("tame " + regex.onig_search("aaab", 4, 0, 4, region, 0) + " " + region.end(0));
            timed("onig_search", limitMs, () -> "returned " + regex.onig_search(subject, 300, 0, 300, region, 0));
            timed("findAll", limitMs, () -> "returned " + regex.findAll(subject).size());
            timed("count", limitMs, () -> "returned " + regex.count(subject));
        }
    }

    private interface Call {
        String run();
    }

    private static void timed(String name, long limitMs, Call call) throws InterruptedException {
        String[] outcome = new String[1];
        long t0 = System.nanoTime();
        Thread thread = new Thread(() -> {
            try {
                outcome[0] = call.run();
            } catch (OnigException e) {
                outcome[0] = "threw " + e.getCode();
            } catch (RuntimeException e) {
                outcome[0] = "threw " + e;
            }
        }, name);
        thread.start();
        thread.join(limitMs);
        long ms = (System.nanoTime() - t0) / 1_000_000;
        if (thread.isAlive()) {
            System.out.println(name + " still running after " + ms + " ms");
            System.out.flush();
            Runtime.getRuntime().halt(1);
        }
        System.out.println(name + " " + outcome[0] + " in " + ms + " ms");
    }
}
