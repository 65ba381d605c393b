package vexmar;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.BrokenBarrierException;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Child process of {@link ThreadsTest}: in a JVM where no native has run yet, eight threads held
 * at a barrier make the first call that fills each of the library's lazily filled caches at the
 * same moment, and every thread checks what it got. Each phase prepares its objects with calls
 * that leave the phase's caches cold. Prints "phase NAME ok" per phase and exits 0 when all
 * agree, or prints what differed and exits 1.
 *
 * <p>Argument "objects": the handle field, syntax records, the region's node field, capture-tree
 * nodes, both callback methods, Collection.add and the bulk scans' UTF-8 twin. Argument
 * "warnings": the hook installers and the warning class and both warning methods.
 */
final class FirstUseRaceMain {
    private static final int THREADS = 8;

    private interface Work {
        /** @return null when thread {@code t} got what it should, else what went wrong */
        String run(int t) throws Exception;
    }

    private static final List<String> failures = new ArrayList<>();

    public static void main(String[] args) throws Exception {
        switch (args.length == 1 ? args[0] : "") {
            case "objects":
                objects();
                break;
            case "warnings":
                warnings();
                break;
            default:
                System.out.println("usage: FirstUseRaceMain objects|warnings");
                System.exit(2);
        }
        if (!failures.isEmpty()) {
            failures.forEach(System.out::println);
            System.exit(1);
        }
        System.out.println("all ok");
    }

    /** Runs {@code work} on eight new threads released together by a barrier. */
    private static void race(String phase, Work work) throws InterruptedException {
        CyclicBarrier barrier = new CyclicBarrier(THREADS);
        String[] results = new String[THREADS];
        Thread[] threads = new Thread[THREADS];
        for (int i = 0; i < THREADS; i++) {
            int t = i;
            threads[i] = new Thread(() -> {
                try {
                    barrier.await(30, TimeUnit.SECONDS);
                    results[t] = work.run(t);
                } catch (InterruptedException | BrokenBarrierException | TimeoutException e) {
                    results[t] = "barrier: " + e;
                } catch (Throwable e) {
                    results[t] = "threw " + e;
                }
            }, phase + "-" + i);
            threads[i].start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        boolean ok = true;
        for (int t = 0; t < THREADS; t++) {
            if (results[t] != null) {
                failures.add("phase " + phase + ", thread " + t + ": " + results[t]);
                ok = false;
            }
        }
        if (ok) {
            System.out.println("phase " + phase + " ok");
        }
    }

    private static String expect(Object expected, Object actual, String what) {
        return expected.equals(actual) ? null : what + ": expected " + expected + ", got " + actual;
    }

    private static void objects() throws InterruptedException {
        OnigSyntaxType ruby = OnigSyntaxType.RUBY; // its class initialiser reads no handle

        // The handle field ID: the receiver of onig_new is the first handle read of the process.
        OnigRegex[] plain = new OnigRegex[THREADS];
        for (int t = 0; t < THREADS; t++) {
            plain[t] = new OnigRegex();
        }
        race("handle", t -> {
            String[] message = new String[1];
            int rc = plain[t].onig_new("a(b)c", OnigRegex.ONIG_OPTION_NONE, ruby, message);
            if (rc != 0) {
                return "onig_new returned " + rc + " " + message[0];
            }
            return plain[t].handle == 0 ? "no handle stored" : expect(1, plain[t].onig_number_of_captures(), "groups");
        });

        // OnigSyntaxType's class reference and constructor: onig_copy_syntax makes the object.
        OnigSyntaxType[] copies = new OnigSyntaxType[THREADS];
        int rubyOp = ruby.onig_get_syntax_op();
        int rubyOp2 = ruby.onig_get_syntax_op2();
        int rubyBehavior = ruby.onig_get_syntax_behavior();
        race("syntax copy", t -> {
            OnigSyntaxType copy = ruby.onig_copy_syntax();
            copies[t] = copy;
            if (copy == null || copy.handle == 0 || copy.isBuiltIn()) {
                return "no syntax record: " + copy;
            }
            String r = expect(rubyOp, copy.onig_get_syntax_op(), "op");
            r = r != null ? r : expect(rubyOp2, copy.onig_get_syntax_op2(), "op2");
            return r != null ? r : expect(rubyBehavior, copy.onig_get_syntax_behavior(), "behavior");
        });
        long distinct = Arrays.stream(copies).filter(c -> c != null).mapToLong(c -> c.handle).distinct().count();
        if (distinct != THREADS) {
            failures.add("syntax copies share records: " + distinct + " distinct of " + THREADS);
        }

        // The region's node field: a search without capture history writes null into it.
        OnigRegion[] regions = new OnigRegion[THREADS];
        for (int t = 0; t < THREADS; t++) {
            regions[t] = new OnigRegion();
        }
        race("region node field", t -> {
            int r = plain[t].onig_search("xabcx", 5, 0, 5, regions[t], OnigRegex.ONIG_OPTION_NONE);
            String e = expect(1, r, "match start");
            e = e != null ? e : expect(2, regions[t].begin(1), "group 1 begin");
            return e != null ? e : regions[t].getNode() == null ? null : "a node without capture history";
        });

        // OnigCaptureTreeNode's class reference and constructor: a search with capture history.
        OnigRegex[] history = new OnigRegex[THREADS];
        for (int t = 0; t < THREADS; t++) {
            copies[t].onig_set_syntax_op2(rubyOp2 | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
            history[t] = OnigRegex.compile("(?@a)+", OnigRegex.ONIG_OPTION_NONE, copies[t]);
        }
        race("capture tree node", t -> {
            int r = history[t].onig_search("aaa", 3, 0, 3, regions[t], OnigRegex.ONIG_OPTION_NONE);
            if (r != 0) {
                return "search returned " + r;
            }
            OnigCaptureTreeNode root = regions[t].getNode();
            if (root == null) {
                return "no root node";
            }
            String tree = describe(root);
            String e = expect("0:0-3[1:0-1[],1:1-2[],1:2-3[]]", tree, "tree");
            OnigCaptureTreeNode again = regions[t].onig_get_capture_tree();
            return e != null ? e : expect(tree, again == null ? "null" : describe(again), "onig_get_capture_tree");
        });

        // OnigRegion.Callback.call: the capture-tree walk.
        race("capture tree walk", t -> {
            List<String> visits = new ArrayList<>();
            int r = regions[t].onig_capture_tree_traverse((group, begin, end, level, at) -> {
                visits.add(group + ":" + begin + "-" + end + "@" + level);
                return 0;
            }, OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_FIRST);
            String e = expect(0, r, "traverse result");
            return e != null ? e : expect("[0:0-3@0, 1:0-1@1, 1:1-2@1, 1:2-3@1]", visits.toString(), "visits");
        });

        // OnigRegex.Callback.call: name enumeration.
        OnigRegex[] named = new OnigRegex[THREADS];
        for (int t = 0; t < THREADS; t++) {
            named[t] = OnigRegex.compile("(?<first>a)(?<second>b)(?<first>c)");
        }
        race("name enumeration", t -> {
            Map<String, String> names = new TreeMap<>();
            int r = named[t].onig_foreach_name((name, groups, regex) -> {
                names.put(name, Arrays.toString(groups) + (regex == named[t] ? "" : " other regex"));
                return 0;
            });
            String e = expect(0, r, "foreach result");
            return e != null ? e : expect("{first=[1, 3], second=[2]}", names.toString(), "names");
        });

        // Collection.add: split.
        OnigRegex comma = OnigRegex.compile(",");
        race("split", t -> {
            List<String> pieces = new ArrayList<>();
            int r = comma.onig_split("a,b,,c" + t, 0, OnigRegex.ONIG_OPTION_NONE, pieces);
            String e = expect(-1, r, "split result");
            return e != null ? e : expect(List.of("a", "b", "", "c" + t), pieces, "pieces");
        });

        // The UTF-8 twin of one shared pattern, compiled by whichever bulk scan comes first.
        OnigRegex shared = OnigRegex.compile("(\\w)(\\d)");
        race("bulk scan twin", t -> {
            String subject = t % 2 == 0 ? "a1 b2 \u00e93" : "a1 b2 \u00e93 \uD83D\uDE00x4";
            List<OnigMatch> matches = shared.findAll(subject);
            StringBuilder sb = new StringBuilder();
            for (OnigMatch m : matches) {
                sb.append(m.start()).append('-').append(m.end()).append(m.group(2)).append(' ');
            }
            String expected = t % 2 == 0 ? "0-21 3-52 6-83 " : "0-21 3-52 6-83 11-134 ";
            String e = expect(expected, sb.toString(), "matches");
            return e != null ? e : expect(matches.size(), shared.count(subject), "count");
        });

        for (int t = 0; t < THREADS; t++) {
            regions[t].close();
            history[t].close();
            named[t].close();
            copies[t].close();
            plain[t].close();
        }
        comma.close();
        shared.close();
    }

    private static String describe(OnigCaptureTreeNode node) {
        StringBuilder sb = new StringBuilder();
        sb.append(node.getGroup()).append(':').append(node.getBegin()).append('-').append(node.getEnd()).append('[');
        for (int i = 0; i < node.getChildCount(); i++) {
            sb.append(i > 0 ? "," : "").append(describe(node.child(i)));
        }
        return sb.append(']').toString();
    }

    private static void warnings() throws InterruptedException {
        // The hook installers: the first one fetches the JavaVM pointer.
        race("warning hooks", t -> {
            boolean installed = t % 2 == 0 ? OnigRegex.onig_set_warn_func() : OnigRegex.onig_set_verb_warn_func();
            return installed ? null : "installer returned false";
        });

        // The first deliveries: the class reference and both static method IDs, looked up by an
        // ordinary and a verbose warning on four threads each at once.
        ThreadLocal<List<String>> received = ThreadLocal.withInitial(ArrayList::new);
        AtomicInteger total = new AtomicInteger();
        OnigRegex.setWarningListener((message, verbose) -> {
            received.get().add((verbose ? "verbose: " : "ordinary: ") + message);
            total.incrementAndGet();
        });
        race("warning delivery", t -> {
            boolean verbose = t % 2 == 1;
            OnigRegex regex = OnigRegex.compile(verbose ? "a**" : "a]");
            regex.close();
            List<String> got = received.get();
            String expected = verbose ? "verbose: redundant nested repeat operator" : "ordinary: regular expression has ']'";
            if (got.size() != 1 || !got.get(0).startsWith(expected)) {
                return "warnings on this thread: " + got;
            }
            return null;
        });
        if (total.get() != THREADS) {
            failures.add("warnings delivered: " + total.get() + ", expected " + THREADS);
        }
        OnigRegex.setWarningListener(null);
    }
}
