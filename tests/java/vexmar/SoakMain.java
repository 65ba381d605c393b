package vexmar;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Child process of {@link SoakTest}: runs {@code warm-up} cycles, then {@code cycles} more, each
 * of which makes, uses and releases one of every kind of native object, and prints the process's
 * resident memory (VmRSS, kB) after a garbage collection at evenly spaced checkpoints:
 * "rss CYCLE KB" lines, the first one after the warm-up. Exits 1 when a cycle gets a wrong result.
 */
final class SoakMain {
    private static final int CHECKPOINTS = 10;
    private static final String SUBJECT = "alpha, beta; gamma \u00e9t\u00e9, \uD83D\uDE00delta";

    private static OnigRegex separators;
    private static long checksum;

    public static void main(String[] args) throws Exception {
        long warmUp = Long.parseLong(args[0]);
        long cycles = Long.parseLong(args[1]);
        separators = OnigRegex.compile("[,;] ?");
        for (long i = 0; i < warmUp; i++) {
            cycle();
        }
        long step = Math.max(1, cycles / CHECKPOINTS);
        System.out.println("rss 0 " + settledRss());
        long started = System.nanoTime();
        for (long i = 1; i <= cycles; i++) {
            cycle();
            if (i % step == 0 || i == cycles) {
                System.out.println("rss " + i + " " + settledRss());
            }
        }
        System.out.printf("seconds %.1f%n", (System.nanoTime() - started) / 1e9);
        System.out.println("checksum " + checksum);
        separators.close();
    }

    /** The smallest of a few VmRSS readings taken after collections, so that garbage counts for nothing. */
    private static long settledRss() throws IOException, InterruptedException {
        long least = Long.MAX_VALUE;
        for (int i = 0; i < 3; i++) {
            System.gc();
            Thread.sleep(20);
            least = Math.min(least, vmRssKb());
        }
        return least;
    }

    static long vmRssKb() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.substring(6).trim().split("\\s+")[0]);
            }
        }
        throw new IOException("no VmRSS in /proc/self/status");
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("wrong result: " + what);
            System.exit(1);
        }
    }

    /** One of each: compiles (good and bad), searches, a split, names, region copies, syntax copies, releases. */
    private static void cycle() {
        OnigSyntaxType history = OnigSyntaxType.RUBY.copy();
        history.onig_set_syntax_op2(history.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
        OnigRegex words = OnigRegex.compile("(?<word>\\w+)(?<sep>[,;] ?)?");
        OnigRegex tree = OnigRegex.compile("(?@a)+", OnigRegex.ONIG_OPTION_NONE, history);
        OnigRegion region = new OnigRegion();
        OnigRegion copy = new OnigRegion();
        try {
            int n = SUBJECT.length();
            check(words.onig_search(SUBJECT, n, 0, n, region, OnigRegex.ONIG_OPTION_NONE) == 0, "search");
            check(region.end(1) == 5 && region.end(2) == 7, "groups");
            check(words.onig_match(SUBJECT, n, 7, region, OnigRegex.ONIG_OPTION_NONE) == 6, "match");

            region.onig_region_copy(copy);
            check(copy.count() == 3 && copy.begin(1) == 7, "region copy");
            copy.onig_region_resize(8);
            copy.onig_region_clear();

            List<String> pieces = separators.split(SUBJECT, 0);
            check(pieces.size() == 4, "split");
            List<String> direct = new ArrayList<>();
            separators.onig_split(SUBJECT, 2, OnigRegex.ONIG_OPTION_NONE, direct);
            check(direct.size() == 3, "split with a limit");

            int[] names = new int[1];
            check(words.onig_foreach_name((name, groups, regex) -> {
                names[0] += groups.length;
                return 0;
            }) == 0 && names[0] == 2, "names");
            check(Arrays.equals(words.groupNumbers("sep"), new int[] {2}), "group numbers");
            check(words.onig_name_to_backref_number("word", region) == 1, "back-reference number");

            check(words.findAll(SUBJECT).size() == 5 && words.count(SUBJECT) == 5, "bulk scans");

            check(tree.onig_search("baaa", 4, 0, 4, region, OnigRegex.ONIG_OPTION_NONE) == 1, "history search");
            OnigCaptureTreeNode root = region.getNode();
            check(root != null && root.getChildCount() == 3 && root.child(2).getEnd() == 4, "capture tree");
            int[] visits = new int[1];
            region.onig_capture_tree_traverse((group, begin, end, level, at) -> {
                visits[0]++;
                return 0;
            }, OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_BOTH);
            check(visits[0] == 8, "capture tree walk");

            OnigRegex refused = new OnigRegex();
            String[] message = new String[1];
            int code = refused.onig_new("a(?<", OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY, message);
            check(code < 0 && message[0] != null && !refused.isValid(), "refused pattern");

            OnigSyntaxType record = OnigSyntaxType.create();
            record.onig_set_syntax_op(OnigSyntaxType.RUBY.onig_get_syntax_op());
            record.close();
            checksum += region.end(0) + copy.allocated();
        } finally {
            copy.onig_region_free(1);
            region.close();
            tree.close();
            words.close();
            history.close();
        }
    }
}
