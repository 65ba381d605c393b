package vexmar;

import java.io.PrintStream;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The fuzzer, run in a JVM of its own by {@link FuzzSupervisor}: generates cases from a seed until
 * its time budget is spent, drives the natives with each ({@link FuzzDriver}), shrinks every new
 * kind of failure to a small case, and prints a summary with the counts of calls per native and
 * outcome. Lines that start with {@value #FAILURE} report a broken rule; the exit status is 0 when
 * there was none, 1 otherwise, 3 when a case ran longer than its limit.
 *
 * <p>Arguments: {@code --seconds N --seed S --trace FILE [--case-limit SECONDS] [--only-case N]
 * [--verbose]}, and for the supervisor's own tests {@code --crash-at-case N} and
 * {@code --stall-at-case N}.
 */
public final class FuzzMain {
    static final String FAILURE = "FUZZ FAILURE ";
    static final String SLOW = "FUZZ SLOW ";
    static final String SUMMARY = "FUZZ SUMMARY ";
    private static final int MIN_CASES_FOR_COVERAGE = 1000;
    private static final long PROGRESS_NANOS = 60_000_000_000L;
    private static final long MINIMISE_NANOS = 30_000_000_000L;
    /** Minimising time of a whole run, so that a run with many kinds of failure still ends in time. */
    private static long minimiseBudgetNanos = 60_000_000_000L;

    private static volatile long caseStartNanos;
    private static volatile long currentCase = -1;

    private FuzzMain() {
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> options = new LinkedHashMap<>();
        for (int i = 0; i + 1 < args.length; i += 2) {
            options.put(args[i], args[i + 1]);
        }
        if (args.length % 2 != 0 && args[args.length - 1].equals("--verbose")) {
            options.put("--verbose", "true");
        }
        long seconds = Long.parseLong(options.getOrDefault("--seconds", "20"));
        long seed = parseSeed(options.getOrDefault("--seed", "0"));
        Path traceFile = Path.of(options.getOrDefault("--trace", "fuzz-trace.bin"));
        long caseLimitNanos = Long.parseLong(options.getOrDefault("--case-limit", "20")) * 1_000_000_000L;
        long onlyCase = Long.parseLong(options.getOrDefault("--only-case", "-1"));
        long crashAt = Long.parseLong(options.getOrDefault("--crash-at-case", "-1"));
        long stallAt = Long.parseLong(options.getOrDefault("--stall-at-case", "-1"));
        PrintStream out = System.out;

        FuzzTrace trace = FuzzTrace.open(traceFile, seed);
        if (options.containsKey("--verbose")) {
            trace.echo(out);
        }
        AtomicLong warnings = new AtomicLong();
        OnigRegex.setWarningListener((message, verbose) -> warnings.incrementAndGet());
        OnigSyntaxType engineDefault = OnigSyntaxType.defaultSyntax();
        FuzzDriver.Stats stats = new FuzzDriver.Stats();
        FuzzDriver driver = new FuzzDriver(stats, trace, engineDefault);

        Thread watchdog = new Thread(() -> {
            for (;;) {
                try {
                    Thread.sleep(250);
                } catch (InterruptedException e) {
                    return;
                }
                long started = caseStartNanos;
                if (started != 0 && System.nanoTime() - started > caseLimitNanos) {
                    out.println(SLOW + "case " + currentCase + " ran longer than " + caseLimitNanos / 1_000_000_000L
                            + " s\n" + FuzzTrace.read(traceFile));
                    out.flush();
                    Runtime.getRuntime().halt(3);
                }
            }
        }, "fuzz-watchdog");
        watchdog.setDaemon(true);
        watchdog.start();

        long begin = System.nanoTime();
        long deadline = begin + seconds * 1_000_000_000L;
        Map<String, String> failures = new LinkedHashMap<>();
        long cases = 0;
        long failedCases = 0;
        long first = onlyCase >= 0 ? onlyCase : 0;
        long nextProgress = begin + PROGRESS_NANOS;
        for (long index = first; onlyCase >= 0 ? index == onlyCase : System.nanoTime() < deadline; index++) {
            FuzzCase fuzzCase = FuzzCase.generate(seed, index);
            trace.beginCase(index, fuzzCase.describe());
            if (onlyCase >= 0) {
                out.println("case " + index + "\n" + fuzzCase.describe());
            }
            currentCase = index;
            caseStartNanos = System.nanoTime();
            if (index == crashAt) {
                trace.step("self-test crash");
                Runtime.getRuntime().halt(134);
            }
            if (index == stallAt) {
                trace.step("self-test stall");
                Thread.sleep(Long.MAX_VALUE);
            }
            cases++;
            if (System.nanoTime() > nextProgress) {
                nextProgress += PROGRESS_NANOS;
                out.println("FUZZ PROGRESS " + cases + " cases, " + failures.size() + " kinds of failure");
            }
            String kind = runCase(driver, fuzzCase, failures, out, trace, traceFile);
            caseStartNanos = 0;
            if (kind != null) {
                failedCases++;
            }
        }
        long elapsedMillis = (System.nanoTime() - begin) / 1_000_000;

        List<String> undriven = undrivenNatives(stats);
        boolean coverageChecked = cases >= MIN_CASES_FOR_COVERAGE;
        out.println(SUMMARY + "seed 0x" + Long.toHexString(seed) + ", " + cases + " cases in " + elapsedMillis
                + " ms, " + failedCases + " failed (" + failures.size() + " kinds), " + warnings.get()
                + " engine warnings");
        out.print(stats.report());
        if (!coverageChecked) {
            out.println("native coverage not checked: fewer than " + MIN_CASES_FOR_COVERAGE + " cases");
        } else if (!undriven.isEmpty()) {
            out.println(FAILURE + "natives never driven: " + undriven);
        }
        out.flush();
        System.exit(failures.isEmpty() && (!coverageChecked || undriven.isEmpty()) ? 0 : 1);
    }

    /** A seed written in decimal or as 0x and up to 16 hexadecimal digits. */
    static long parseSeed(String text) {
        String t = text.trim();
        if (t.startsWith("0x") || t.startsWith("0X")) {
            return Long.parseUnsignedLong(t.substring(2), 16);
        }
        return Long.parseLong(t);
    }

    /** Runs one case; returns the kind of failure it met, or null. */
    private static String runCase(FuzzDriver driver, FuzzCase fuzzCase, Map<String, String> failures, PrintStream out,
            FuzzTrace trace, Path traceFile) {
        FuzzDriver.Failure failure = attempt(driver, fuzzCase);
        if (failure == null) {
            return null;
        }
        String where = FuzzTrace.read(traceFile);
        if (failures.containsKey(failure.kind)) {
            return failure.kind;
        }
        failures.put(failure.kind, where);
        out.println(FAILURE + failure.getMessage() + "\n" + where);
        FuzzCase small = minimise(driver, fuzzCase, failure.kind, trace);
        FuzzDriver.Failure again = attempt(driver, small);
        out.println("minimised case:\n" + small.describe() + "\n" + (again == null ? "(did not fail again)"
                : again.getMessage()) + "\n");
        out.flush();
        return failure.kind;
    }

    private static FuzzDriver.Failure attempt(FuzzDriver driver, FuzzCase fuzzCase) {
        try {
            driver.run(fuzzCase);
            return null;
        } catch (FuzzDriver.Failure f) {
            return f;
        } catch (RuntimeException | StackOverflowError | OutOfMemoryError e) {
            StringBuilder detail = new StringBuilder(String.valueOf(e.getMessage()));
            for (StackTraceElement frame : e.getStackTrace()) {
                if (frame.getClassName().startsWith("vexmar.")) {
                    detail.append(" at ").append(frame);
                    break;
                }
            }
            return new FuzzDriver.Failure("unexpected " + e.getClass().getName(), detail.toString());
        }
    }

    /** Smaller cases that fail the same way: fewer subjects, shorter subjects, a shorter pattern. */
    static FuzzCase minimise(FuzzDriver driver, FuzzCase original, String kind, FuzzTrace trace) {
        long begin = System.nanoTime();
        long deadline = begin + Math.min(MINIMISE_NANOS, minimiseBudgetNanos);
        try {
            return minimiseUntil(driver, original, kind, trace, deadline);
        } finally {
            minimiseBudgetNanos -= System.nanoTime() - begin;
        }
    }

    private static FuzzCase minimiseUntil(FuzzDriver driver, FuzzCase original, String kind, FuzzTrace trace,
            long deadline) {
        FuzzCase best = original;
        boolean progress = true;
        while (progress && System.nanoTime() < deadline) {
            progress = false;
            for (int i = best.subjects.size() - 1; i >= 0 && best.subjects.size() > 1; i--) {
                FuzzCase candidate = best.copy();
                candidate.subjects.remove(i);
                if (failsAlike(driver, candidate, kind, trace)) {
                    best = candidate;
                    progress = true;
                }
            }
            for (int i = 0; i < best.subjects.size(); i++) {
                final int which = i;
                FuzzCase shrunk = shrink(best, best.subjects.get(i), (fc, s) -> fc.subjects.set(which, s), driver,
                        kind, trace, deadline);
                if (shrunk != best) {
                    best = shrunk;
                    progress = true;
                }
            }
            FuzzCase shrunk = shrink(best, best.pattern, (fc, s) -> fc.pattern = s, driver, kind, trace, deadline);
            if (shrunk != best) {
                best = shrunk;
                progress = true;
            }
        }
        return best;
    }

    private interface Setter {
        void set(FuzzCase fuzzCase, String value);
    }

    /** Deletes ever smaller chunks of {@code text} while the case still fails alike. */
    private static FuzzCase shrink(FuzzCase best, String text, Setter setter, FuzzDriver driver, String kind,
            FuzzTrace trace, long deadline) {
        for (int chunk = Math.max(1, text.length() / 2); chunk >= 1; chunk /= 2) {
            for (int i = 0; i + chunk <= text.length() && System.nanoTime() < deadline;) {
                String smaller = text.substring(0, i) + text.substring(i + chunk);
                FuzzCase candidate = best.copy();
                setter.set(candidate, smaller);
                if (failsAlike(driver, candidate, kind, trace)) {
                    best = candidate;
                    text = smaller;
                } else {
                    i += chunk;
                }
            }
        }
        return best;
    }

    private static boolean failsAlike(FuzzDriver driver, FuzzCase candidate, String kind, FuzzTrace trace) {
        trace.beginCase(candidate.index, "(minimising)\n" + candidate.describe());
        caseStartNanos = System.nanoTime();
        FuzzDriver.Failure f = attempt(driver, candidate);
        return f != null && f.kind.equals(kind);
    }

    /** Natives of the package that no case has called yet. */
    static List<String> undrivenNatives(FuzzDriver.Stats stats) {
        List<String> undriven = new ArrayList<>();
        for (Class<?> type : new Class<?>[] {OnigRegex.class, OnigRegion.class, OnigSyntaxType.class,
            OnigCaptureTreeNode.class, OnigString.class, OnigLine.class, OnigScanner.class}) {
            for (Method m : type.getDeclaredMethods()) {
                if (Modifier.isNative(m.getModifiers())
                        && stats.total(m.getName()) == 0 && !undriven.contains(m.getName())) {
                    undriven.add(m.getName());
                }
            }
        }
        return undriven;
    }
}
