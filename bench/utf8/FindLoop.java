package vexmar;

import java.util.Random;

/**
 * find() loops over a few MB of mixed text, alternating in one JVM: the batched OnigMatcher loop
 * against the single-search loop it replaces (onig_search, then two region reads per group), and
 * findAll over the same String.
 */
public final class FindLoop {
    static String corpus(int chars) {
        Random rnd = new Random(42);
        String[] words = {"the", "quick", "Brown", "fox", "jumps", "over", "lazy", "dog", "caf\u00e9", "na\u00efve",
            "\u4e2d\u6587", "stra\u00dfe", "Dog", "THE"};
        StringBuilder sb = new StringBuilder(chars + 64);
        while (sb.length() < chars) {
            int k = rnd.nextInt(40);
            if (k == 0) {
                sb.append("user").append(rnd.nextInt(1000)).append("@example").append(rnd.nextInt(9)).append(".com");
            } else {
                sb.append(words[rnd.nextInt(words.length)]);
            }
            sb.append(rnd.nextInt(12) == 0 ? ".\n" : " ");
        }
        return sb.toString();
    }

    static long batched(OnigPattern p, String text) {
        long sum = 0;
        try (OnigMatcher m = p.matcher(text)) {
            while (m.find()) {
                for (int g = 0; g <= m.groupCount(); g++) {
                    sum += m.start(g) + m.end(g);
                }
            }
        }
        return sum;
    }

    static long single(OnigPattern p, String text) {
        long sum = 0;
        OnigRegex regex = p.regex();
        try (OnigRegion region = new OnigRegion()) {
            int to = text.length();
            int next = 0;
            while (next >= 0 && next <= to) {
                int r = regex.onig_search(text, to, next, to, region, OnigRegex.ONIG_OPTION_NONE);
                if (r < 0) {
                    break;
                }
                int groups = region.count();
                int[] b = new int[2 * groups];
                for (int g = 0; g < groups; g++) {
                    b[2 * g] = region.begin(g);
                    b[2 * g + 1] = region.end(g);
                }
                next = region.nextSearchStart();
                for (int v : b) {
                    sum += v;
                }
            }
        }
        return sum;
    }

    public static void main(String[] args) {
        String text = corpus(4_000_000);
        String[][] cases = {
            {"e-mail, 0 groups", "[\\w.+-]+@[\\w-]+\\.[\\w.-]+"},
            {"e-mail, 9 groups", "(([\\w.+-])+)@(([\\w-])+)\\.((([\\w.-])+))(())"},
            {"literal, 0 groups", "fox"},
            {"literal, 9 groups", "(f)(o)(x)()()()()()()"},
            {"case-insensitive, 0 groups", "(?i)dog"},
            {"case-insensitive, 9 groups", "(?i)(d)(o)(g)()()()()()()"},
        };
        int rounds = 7;
        System.out.printf("text: %d chars%n", text.length());
        for (String[] c : cases) {
            try (OnigPattern p = OnigPattern.compile(c[1])) {
                long[] tb = new long[rounds];
                long[] ts = new long[rounds];
                long[] tf = new long[rounds];
                long matches = p.matcher(text).results().count();
                for (int i = 0; i < rounds; i++) {
                    long t0 = System.nanoTime();
                    long a = batched(p, text);
                    long t1 = System.nanoTime();
                    long s = single(p, text);
                    long t2 = System.nanoTime();
                    if (a != s) {
                        throw new AssertionError(c[0] + ": " + a + " vs " + s);
                    }
                    long t3 = System.nanoTime();
                    if (p.regex().findAll(text).size() != matches) {
                        throw new AssertionError(c[0]);
                    }
                    tf[i] = System.nanoTime() - t3;
                    tb[i] = t1 - t0;
                    ts[i] = t2 - t1;
                }
                java.util.Arrays.sort(tb);
                java.util.Arrays.sort(ts);
                java.util.Arrays.sort(tf);
                double b = tb[rounds / 2] / 1e6;
                double s = ts[rounds / 2] / 1e6;
                double f = tf[rounds / 2] / 1e6;
                System.out.printf("%-28s %7d matches  single %7.1f ms  batched %7.1f ms  findAll %7.1f ms"
                        + "  batched/single %.2f  findAll/single %.2f%n", c[0], matches, s, b, f, b / s, f / s);
            }
        }
    }
}
