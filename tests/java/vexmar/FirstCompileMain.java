package vexmar;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CountDownLatch;

/**
 * Child JVM for FirstCompileTest: listens for engine warnings before the library has compiled
 * anything, lets several threads make the first compiles at the same moment, then compiles the
 * patterns given as arguments. Prints one line per compile result and per warning.
 */
public final class FirstCompileMain {
    private static final int THREADS = 4;

    private FirstCompileMain() {
    }

    public static void main(String[] args) throws Exception {
        List<String> warnings = Collections.synchronizedList(new ArrayList<>());
        OnigRegex.setWarningListener((message, verbose) -> warnings.add((verbose ? "verbose: " : "warning: ") + message));

        CountDownLatch start = new CountDownLatch(1);
        int[] results = new int[THREADS];
        Thread[] threads = new Thread[THREADS];
        for (int i = 0; i < THREADS; i++) {
            int index = i;
            threads[i] = new Thread(() -> {
                try {
                    start.await();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    return;
                }
                OnigRegex regex = new OnigRegex();
                results[index] = regex.onig_new("(?i)(\\w+)\\s*=\\s*" + index, OnigRegex.ONIG_OPTION_NONE,
                        OnigSyntaxType.RUBY, null);
                regex.close();
            });
            threads[i].start();
        }
        start.countDown();
        for (Thread thread : threads) {
            thread.join();
        }
        for (String pattern : args) {
            OnigRegex.compile(pattern).close();
        }

        for (int i = 0; i < THREADS; i++) {
            System.out.println("compile " + i + ": " + results[i]);
        }
        for (String warning : warnings) {
            System.out.println(warning);
        }
    }
}
