package vexmar;

import java.lang.management.ManagementFactory;
import java.util.AbstractCollection;
import java.util.Iterator;

/**
 * Child-JVM main for the local-reference checks: one native call that hands Java a very large
 * number of objects, under -Xcheck:jni, which reports every local reference the native keeps.
 *
 * <p>{@code split N}: splits "0,1,...,9,0,..." (N pieces) at the commas. {@code names N}: enumerates a
 * pattern with N named groups. Prints "result R", "count C" and "wrong W" (calls with a wrong
 * piece, name or group list).
 */
public final class LocalRefMain {
    private LocalRefMain() {
    }

    public static void main(String[] args) {
        if (!ManagementFactory.getRuntimeMXBean().getInputArguments().contains("-Xcheck:jni")) {
            System.out.println("not run with -Xcheck:jni");
            System.exit(2);
        }
        int n = Integer.parseInt(args[1]);
        switch (args[0]) {
            case "split" -> split(n);
            case "names" -> names(n);
            default -> throw new IllegalArgumentException(args[0]);
        }
    }

    private static void split(int n) {
        StringBuilder subject = new StringBuilder(2 * n);
        for (int i = 0; i < n; i++) {
            if (i > 0) {
                subject.append(',');
            }
            subject.append((char) ('0' + i % 10));
        }
        CheckingCollection pieces = new CheckingCollection();
        try (OnigRegex comma = OnigRegex.compile(",")) {
            int result = comma.onig_split(subject.toString(), 0, OnigRegex.ONIG_OPTION_NONE, pieces);
            System.out.println("result " + result);
        }
        System.out.println("count " + pieces.count);
        System.out.println("wrong " + pieces.wrong);
    }

    private static void names(int n) {
        StringBuilder pattern = new StringBuilder();
        for (int i = 0; i < n; i++) {
            pattern.append("(?<n").append(i).append(">a)");
        }
        int[] count = {0};
        int[] wrong = {0};
        try (OnigRegex regex = OnigRegex.compile(pattern.toString())) {
            int result = regex.onig_foreach_name((name, groups, self) -> {
                count[0]++;
                int group = Integer.parseInt(name.substring(1)) + 1;
                if (groups.length != 1 || groups[0] != group || self != regex) {
                    wrong[0]++;
                }
                return 0;
            });
            System.out.println("result " + result);
        }
        System.out.println("count " + count[0]);
        System.out.println("wrong " + wrong[0]);
    }

    /** Counts the pieces and checks each against the digit the subject holds at its place. */
    private static final class CheckingCollection extends AbstractCollection<String> {
        int count;
        int wrong;

        @Override
        public boolean add(String piece) {
            if (!piece.equals(String.valueOf((char) ('0' + count % 10)))) {
                wrong++;
            }
            count++;
            return true;
        }

        @Override
        public Iterator<String> iterator() {
            throw new UnsupportedOperationException();
        }

        @Override
        public int size() {
            return count;
        }
    }
}
