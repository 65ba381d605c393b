package vexmar;

import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Child JVM for SharedRegionTest: six threads search into one region at once, with patterns of
 * different group counts (one that makes the region grow) and one that records capture history,
 * while they read its bounds and trees and clear and resize it. Every call either works or is
 * refused with IllegalStateException "the region is in use by another thread" (a change while
 * another thread changes it) or ArrayIndexOutOfBoundsException (a bound read after another
 * thread shrank the region). Prints "ops N refused R" and exits 0, or names what else was thrown.
 */
public final class SharedRegionMain {
    private SharedRegionMain() {
    }

    public static void main(String[] args) throws Exception {
        long millis = Long.parseLong(args[0]);
        try (OnigSyntaxType history = OnigSyntaxType.RUBY.copy();
                OnigRegion shared = new OnigRegion()) {
            history.onig_set_syntax_op2(history.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
            OnigRegex[] patterns = {
                OnigRegex.compile("(?@(?@a)b)+", 0, history),
                OnigRegex.compile("(a)(b)?(c)?(d)?(e)?(f)?(g)?(h)?(i)?(j)?(k)?(l)?(m)?(n)?(o)?(p)?(q)?(r)?(s)?(t)?"),
                OnigRegex.compile("x"),
            };
            String subject = "zzababxab";
            AtomicLong ops = new AtomicLong();
            AtomicLong refused = new AtomicLong();
            AtomicReference<Throwable> unexpected = new AtomicReference<>();
            long deadline = System.nanoTime() + millis * 1_000_000;
            Thread[] threads = new Thread[6];
            for (int t = 0; t < threads.length; t++) {
                int seed = t;
                threads[t] = new Thread(() -> {
                    java.util.Random random = new java.util.Random(seed);
                    while (System.nanoTime() < deadline && unexpected.get() == null) {
                        try {
                            switch (random.nextInt(6)) {
                                case 0, 1 -> patterns[random.nextInt(3)].onig_search(subject, subject.length(), 0,
                                        subject.length(), shared, 0);
                                case 2 -> {
                                    int n = shared.count();
                                    for (int i = 0; i < n; i++) {
                                        shared.begin(i);
                                        shared.end(i);
                                    }
                                }
                                case 3 -> {
                                    try {
                                        walk(shared.onig_get_capture_tree());
                                    } catch (IllegalStateException e) {
                                        // How onig_get_capture_tree answers a region without a tree.
                                        if (!"handle is invalid".equals(e.getMessage())) {
                                            throw e;
                                        }
                                    }
                                }
                                case 4 -> walk(shared.getNode());
                                default -> {
                                    if (random.nextBoolean()) {
                                        shared.onig_region_clear();
                                    } else {
                                        shared.onig_region_resize(1 + random.nextInt(40));
                                    }
                                }
                            }
                            ops.incrementAndGet();
                        } catch (IllegalStateException e) {
                            if (!"the region is in use by another thread".equals(e.getMessage())) {
                                unexpected.compareAndSet(null, e);
                            }
                            refused.incrementAndGet();
                        } catch (ArrayIndexOutOfBoundsException e) {
                            refused.incrementAndGet();
                        } catch (Throwable e) {
                            unexpected.compareAndSet(null, e);
                        }
                    }
                });
                threads[t].start();
            }
            for (Thread thread : threads) {
                thread.join();
            }
            for (OnigRegex pattern : patterns) {
                pattern.close();
            }
            if (unexpected.get() != null) {
                unexpected.get().printStackTrace(System.out);
                System.out.println("unexpected " + unexpected.get());
                System.exit(1);
            }
            System.out.println("ops " + ops.get() + " refused " + refused.get());
        }
    }

    private static void walk(OnigCaptureTreeNode node) {
        if (node == null) {
            return;
        }
        for (int i = 0; i < node.getChildCount(); i++) {
            walk(node.child(i));
        }
    }
}
