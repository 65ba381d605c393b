package vexmar;

/**
 * A snapshot of one node of a match's capture-history tree.
 *
 * <p>The node refers into its region's tree: it is valid only while that region is not searched,
 * matched, cleared, resized, copied into or released again. {@link #child(int)} on a stale node is
 * undefined behaviour in native code; do not keep nodes beyond the next use of their region.
 */
public final class OnigCaptureTreeNode {
    static {
        NativeLibrary.load();
    }

    private final long handle;
    private final int group;
    private final int begin;
    private final int end;
    private final int allocated;
    private final int numChildren;

    OnigCaptureTreeNode(long handle, int group, int begin, int end, int allocated, int numChildren) {
        this.handle = handle;
        this.group = group;
        this.begin = begin;
        this.end = end;
        this.allocated = allocated;
        this.numChildren = numChildren;
    }

    /** @return the group number this node records */
    public int getGroup() {
        return group;
    }

    /** @return the char index where the group's match begins */
    public int getBegin() {
        return begin;
    }

    /** @return the char index where the group's match ends */
    public int getEnd() {
        return end;
    }

    /** @return the capacity of the engine's child array */
    public int getAllocated() {
        return allocated;
    }

    /** @return the number of child nodes */
    public int getChildCount() {
        return numChildren;
    }

    /**
     * @param index 0 ≤ index &lt; {@link #getChildCount()}
     * @return a snapshot of the child node
     * @throws ArrayIndexOutOfBoundsException for an index outside the node's children
     */
    public OnigCaptureTreeNode child(int index) {
        return getChildNode(handle, index);
    }

    @Override
    public String toString() {
        return "OnigCaptureTreeNode[group=" + group + ", " + begin + ".." + end + ", children=" + numChildren + "]";
    }

    static native OnigCaptureTreeNode getChildNode(long handle, int index);
}
