package vexmar;

/**
 * A match region: where the whole match (entry 0) and each capture group begin and end, as char
 * indices into the subject. An unmatched group reads as {@link #NOT_POSITION} (2147483647).
 *
 * <p>Owns a native record until {@link #onig_region_free(int)} or {@link #close()} (or, forgotten,
 * until a cleaner frees it after it becomes unreachable). Not thread-safe: every search or match
 * writes into its region, so concurrent searches need one region each. Misuse cannot crash the
 * JVM: a change (search or match into it, clear, resize, copy into it, reading its capture tree)
 * while another thread changes it raises {@link IllegalStateException} "the region is in use by
 * another thread", bounds read meanwhile may be stale, and a region released while another thread
 * uses it is freed once that use ends, the other thread's later calls raising
 * {@link IllegalStateException}.
 */
public final class OnigRegion extends OnigHandle implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    /** The char index that {@link #begin(int)} and {@link #end(int)} report for an unmatched group. */
    public static final int NOT_POSITION = Integer.MAX_VALUE;

    /** Visit a capture-history node before its children. */
    public static final int ONIG_TRAVERSE_CALLBACK_AT_FIRST = 1;
    /** Visit a capture-history node after its children. */
    public static final int ONIG_TRAVERSE_CALLBACK_AT_LAST = 2;
    /** Visit a capture-history node before and after its children. */
    public static final int ONIG_TRAVERSE_CALLBACK_AT_BOTH = 3;

    /** Receives one visit of a capture-history walk. */
    public interface Callback {
        /**
         * Visits one node of the tree.
         *
         * @param group the node's group number
         * @param begin char index where the group's match begins
         * @param end char index where it ends
         * @param level nesting level, 0 for the root
         * @param at {@link #ONIG_TRAVERSE_CALLBACK_AT_FIRST} or {@link #ONIG_TRAVERSE_CALLBACK_AT_LAST}
         * @return 0 to go on; any other value ends the walk and is returned by the walk
         */
        int call(int group, int begin, int end, int level, int at);
    }

    /** Root of the capture-history tree of the last search or match, or null. Set by native code. */
    private OnigCaptureTreeNode node;

    /**
     * The last long String searched into this region, whose copy the native record keeps for the
     * next search of the same String; set by native code.
     */
    @SuppressWarnings("unused")
    private Object subject;

    /** Creates an empty region. */
    public OnigRegion() {
        super(KIND_REGION, newRegion());
    }

    private static long newRegion() {
        collectIfNativeMemoryGrew();
        return OnigRegex.onig_region_new();
    }

    /**
     * The capture-history tree of the last search or match with this region, as a snapshot that later
     * searches leave as it is.
     *
     * @return the root of the capture-history tree recorded by the last search or match with this
     *         region, or null when the pattern's syntax records no history or no tree was made
     */
    public OnigCaptureTreeNode getNode() {
        return node;
    }

    /** Frees the record itself (flag 1) once; does nothing when already released. */
    @Override
    public void close() {
        if (handle != 0) {
            onig_region_free(1);
        }
        closed();
    }

    @Override
    public String toString() {
        if (handle == 0) {
            return "OnigRegion[released]";
        }
        StringBuilder sb = new StringBuilder("OnigRegion[");
        int n = count();
        for (int i = 0; i < n; i++) {
            if (i > 0) {
                sb.append(", ");
            }
            sb.append(begin(i)).append("..").append(end(i));
        }
        return sb.append(']').toString();
    }

    /**
     * Where an entry of the last match begins.
     *
     * @param index the entry: 0 for the whole match, n for group n
     * @return the char index where the entry begins (a byte offset after a search of bytes), or
     *         {@link #NOT_POSITION} when it took no part
     */
    public native int begin(int index);

    /**
     * Where an entry of the last match ends.
     *
     * @param index the entry: 0 for the whole match, n for group n
     * @return where the entry ends, as {@link #begin(int)}
     */
    public native int end(int index);

    /**
     * Counts the entries the last match filled: its groups and the whole match.
     *
     * @return the number of entries: the groups of the last match plus one
     */
    public native int count();

    /**
     * The capacity of the native record in entries, which can exceed {@link #count()}.
     *
     * @return the number of entries the record has room for
     */
    public native int allocated();

    /**
     * Makes room for {@code size} entries.
     *
     * @param size the number of entries
     */
    public native void onig_region_resize(int size);

    /**
     * Frees the entries, and with {@code flag} 1 the record too (as {@link #close()}).
     *
     * @param flag 1 to free the record, 0 to keep it
     */
    public native void onig_region_free(int flag);

    /** Marks every entry unmatched. */
    public native void onig_region_clear();

    /**
     * Copies this region into {@code target}; the target keeps its own record.
     *
     * @param target the region to copy into
     */
    public native void onig_region_copy(OnigRegion target);

    /**
     * Copies the capture-history tree of the last match out of the native record.
     *
     * @return a copy of the capture-history tree of the last match, or null
     */
    public native OnigCaptureTreeNode onig_get_capture_tree();

    /** @return where a find after the last search or match of a String starts (char index), or -1 */
    native int nextSearchStart();

    /**
     * Walks the capture-history tree of the last match.
     *
     * @param callback receives each visit
     * @param at when to visit a node: {@code ONIG_TRAVERSE_CALLBACK_AT_*}
     * @return 0, or the first non-zero value the callback returned
     */
    public native int onig_capture_tree_traverse(Callback callback, int at);
}
