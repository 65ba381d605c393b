package vexmar;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CyclicBarrier;

/**
 * Child-JVM main for the first warning deliveries of a process, whose lookups fill the library's
 * caches. Installs a listener, compiles a pattern that draws no warning, then:
 *
 * <ul>
 *   <li>{@code ordinary-first}: compiles "a]" (ordinary warning), then "a**" (verbose warning);
 *   <li>{@code verbose-first}: the same in the other order;
 *   <li>{@code concurrent N}: N threads compile "a]" and "a**" at the same moment.
 * </ul>
 *
 * Prints "plain K" (warnings drawn by the plain compile), then one "warning V T MESSAGE" line per
 * delivery (V: verbose flag, T: the delivering thread's name).
 */
public final class FirstWarningMain {
    private FirstWarningMain() {
    }

    public static void main(String[] args) throws Exception {
        List<String> seen = Collections.synchronizedList(new ArrayList<>());
        OnigRegex.setWarningListener((message, verbose) ->
                seen.add(verbose + " " + Thread.currentThread().getName() + " " + message));
        OnigRegex.compile("plain").close();
        System.out.println("plain " + seen.size());
        switch (args[0]) {
            case "ordinary-first" -> {
                OnigRegex.compile("a]").close();
                OnigRegex.compile("a**").close();
            }
            case "verbose-first" -> {
                OnigRegex.compile("a**").close();
                OnigRegex.compile("a]").close();
            }
            case "concurrent" -> concurrent(Integer.parseInt(args[1]));
            default -> throw new IllegalArgumentException(args[0]);
        }
        for (String line : new ArrayList<>(seen)) {
            System.out.println("warning " + line);
        }
    }

    private static void concurrent(int threads) throws Exception {
        CyclicBarrier start = new CyclicBarrier(threads);
        List<Thread> workers = new ArrayList<>();
        List<Throwable> failures = Collections.synchronizedList(new ArrayList<>());
        for (int i = 0; i < threads; i++) {
            Thread worker = new Thread(() -> {
                try {
                    start.await();
                    OnigRegex.compile("a]").close();
                    OnigRegex.compile("a**").close();
                } catch (Throwable t) {
                    failures.add(t);
                }
            }, "worker-" + i);
            workers.add(worker);
            worker.start();
        }
        for (Thread worker : workers) {
            worker.join();
        }
        for (Throwable t : failures) {
            System.out.println("failure " + t);
        }
    }
}
