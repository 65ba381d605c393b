package vexmar;

import java.util.ArrayList;
import java.util.List;

/**
 * Child-JVM main for a capture-history node kept past a change to its region, which may crash a
 * library whose nodes point into the region's tree. Arguments: SOURCE CHANGE PATTERN SUBJECT.
 *
 * <p>Searches SUBJECT for PATTERN (Ruby syntax with capture history) into a region, prints the
 * walk that onig_capture_tree_traverse reports as "walk (group,begin,end,level)...", and takes the
 * root node from the region: SOURCE {@code node} is {@link OnigRegion#getNode()}, {@code tree} is
 * {@link OnigRegion#onig_get_capture_tree()}. Then makes CHANGE to the region (close, free0, clear,
 * resize, search, mismatch, copy), fills the memory it may have released with other trees, and
 * prints the walk of the kept node through child(i) as "kept ...", then "refused I CLASS" for
 * each bad child index of the root and of a leaf, and "done".
 */
public final class CaptureTreeSnapshotMain {
    private CaptureTreeSnapshotMain() {
    }

    public static void main(String[] args) {
        String source = args[0];
        String change = args[1];
        String pattern = args[2];
        String subject = args[3];
        try (OnigSyntaxType history = OnigSyntaxType.RUBY.copy()) {
            history.onig_set_syntax_op2(history.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
            try (OnigRegex regex = OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_NONE, history);
                    OnigRegex other = OnigRegex.compile("(?@(?@c)(?@d)(?@e))+", OnigRegex.ONIG_OPTION_NONE, history)) {
                OnigRegion region = new OnigRegion();
                check(search(regex, subject, region) >= 0, "no match");
                StringBuilder walk = new StringBuilder();
                region.onig_capture_tree_traverse((group, begin, end, level, at) -> {
                    walk.append('(').append(group).append(',').append(begin).append(',').append(end).append(',')
                            .append(level).append(')');
                    return 0;
                }, OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_FIRST);
                System.out.println("walk " + walk);

                OnigCaptureTreeNode root = source.equals("node") ? region.getNode() : region.onig_get_capture_tree();
                check(root != null, "no root");

                List<OnigRegion> fillers = new ArrayList<>();
                change(change, region, regex, subject, other, fillers);
                // Trees of another shape and other bounds take the memory the change released, so
                // that a node still reading it sees their values rather than its own.
                for (int i = 0; i < 64; i++) {
                    OnigRegion filler = new OnigRegion();
                    search(other, ".".repeat(i % 7) + "cdecdecdecde", filler);
                    fillers.add(filler);
                }

                StringBuilder kept = new StringBuilder();
                describe(root, 0, kept);
                System.out.println("kept " + kept);
                refuse(root, root.getChildCount());
                refuse(root, -1);
                OnigCaptureTreeNode leaf = root;
                while (leaf.getChildCount() > 0) {
                    leaf = leaf.child(leaf.getChildCount() - 1);
                }
                refuse(leaf, 0);

                for (OnigRegion filler : fillers) {
                    filler.close();
                }
                region.close();
            }
        }
        System.out.println("done");
    }

    private static int search(OnigRegex regex, String subject, OnigRegion region) {
        return regex.onig_search(subject, subject.length(), 0, subject.length(), region, OnigRegex.ONIG_OPTION_NONE);
    }

    private static void change(String change, OnigRegion region, OnigRegex regex, String subject, OnigRegex other,
            List<OnigRegion> fillers) {
        switch (change) {
            case "close" -> region.close();
            case "free0" -> {
                // Frees the region's arrays and tree but keeps the record.
                region.onig_region_free(0);
            }
            case "clear" -> region.onig_region_clear();
            case "resize" -> {
                region.onig_region_resize(1);
                region.onig_region_resize(200);
            }
            // A longer tree at other bounds.
            case "search" -> check(search(regex, "zzz" + subject + subject, region) >= 3, "no second match");
            case "mismatch" -> check(search(regex, "zzz", region) == OnigRegex.ONIG_MISMATCH, "a second match");
            case "copy" -> {
                OnigRegion source = new OnigRegion();
                check(search(other, "..cdecde", source) >= 0, "no match to copy");
                source.onig_region_copy(region);
                fillers.add(source);
            }
            default -> throw new IllegalArgumentException(change);
        }
    }

    /** Appends the node and its descendants, depth first, in the walk's format. */
    private static void describe(OnigCaptureTreeNode node, int level, StringBuilder out) {
        out.append('(').append(node.getGroup()).append(',').append(node.getBegin()).append(',').append(node.getEnd())
                .append(',').append(level).append(')');
        for (int i = 0; i < node.getChildCount(); i++) {
            describe(node.child(i), level + 1, out);
        }
    }

    private static void refuse(OnigCaptureTreeNode node, int index) {
        try {
            OnigCaptureTreeNode child = node.child(index);
            System.out.println("refused " + index + " none: " + child);
        } catch (RuntimeException e) {
            System.out.println("refused " + index + " " + e.getClass().getName());
        }
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("failure " + what);
            System.exit(2);
        }
    }
}
