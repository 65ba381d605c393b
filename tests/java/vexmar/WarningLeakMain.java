package vexmar;

import java.io.IOException;

/**
 * Child-JVM main for a warning listener that throws, whose exception must end a compile without
 * leaking it and must never be raised by the bulk scans. Arguments: COMPILES SCANS.
 *
 * <p>With a listener that throws at every warning, compiles "a]b]c**" COMPILES times (after as many
 * for warm-up) and prints "compile-refused N" (compiles that threw the listener's exception) and
 * "compile-growth KB" (resident memory). Then compiles the same pattern while the listener lets
 * warnings pass, lets it throw again, and runs findAll, count and split SCANS times each (after a tenth
 * of that for warm-up), printing "scan-failures N" (scans that threw or answered otherwise than the
 * same pattern written without warnings), "scan-growth KB" and "done".
 */
public final class WarningLeakMain {
    private static final String PATTERN = "a]b]c**";
    /** The same pattern written so that the engine has nothing to warn about: the scans' reference. */
    private static final String QUIET_PATTERN = "a\\]b\\]c*";
    private static final String SUBJECT = "xa]b]cc a]b] a]b]ccc";

    private static volatile boolean throwing = true;

    private WarningLeakMain() {
    }

    /** The listener's exception, one instance so that the child can tell it from any other. */
    private static final RuntimeException REFUSAL = new IllegalArgumentException("listener refused");

    public static void main(String[] args) throws Exception {
        int compiles = Integer.parseInt(args[0]);
        int scans = Integer.parseInt(args[1]);
        OnigRegex.setWarningListener((message, verbose) -> {
            if (throwing) {
                throw REFUSAL;
            }
        });

        compileRefused(compiles);
        long before = settledRss();
        int refused = compileRefused(compiles);
        System.out.println("compile-refused " + refused);
        System.out.println("compile-growth " + (settledRss() - before));

        throwing = false;
        int failures = 0;
        try (OnigRegex regex = OnigRegex.compile(PATTERN); OnigRegex quiet = OnigRegex.compile(QUIET_PATTERN)) {
            throwing = true;
            String expected = answers(quiet);
            failures += scan(regex, expected, scans / 10);
            before = settledRss();
            failures += scan(regex, expected, scans);
            System.out.println("scan-failures " + failures);
            System.out.println("scan-growth " + (settledRss() - before));
        }
        System.out.println("done");
    }

    private static int compileRefused(int times) {
        int refused = 0;
        for (int i = 0; i < times; i++) {
            try {
                OnigRegex.compile(PATTERN).close();
            } catch (RuntimeException e) {
                if (e == REFUSAL) {
                    refused++;
                }
            }
        }
        return refused;
    }

    /** Runs each bulk scan {@code times} times; returns how many threw or gave a wrong answer. */
    private static int scan(OnigRegex regex, String expected, int times) {
        int failures = 0;
        for (int i = 0; i < times; i++) {
            try {
                String actual = answers(regex);
                if (!actual.equals(expected) && failures++ == 0) {
                    System.out.println("scan-wrong " + actual + " instead of " + expected);
                }
            } catch (RuntimeException e) {
                if (failures++ == 0) {
                    System.out.println("scan-threw " + e);
                }
            }
        }
        return failures;
    }

    private static String answers(OnigRegex regex) {
        return regex.findAll(SUBJECT).size() + " " + regex.count(SUBJECT) + " " + regex.split(SUBJECT, 0);
    }

    private static long settledRss() throws IOException, InterruptedException {
        long least = Long.MAX_VALUE;
        for (int i = 0; i < 3; i++) {
            System.gc();
            Thread.sleep(20);
            least = Math.min(least, SoakMain.vmRssKb());
        }
        return least;
    }
}
