package vexmar;

/**
 * A snapshot of one node of a match's capture-history tree.
 *
 * <p>A node holds a copy of the tree below it, taken when the library made the root: it keeps
 * answering what the match recorded after its region is searched, cleared, resized, copied into or
 * released.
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

    /** The tree this node belongs to, flattened by native code; null for a node made otherwise. */
    private int[] tree;
    /** Where this node's record starts in {@link #tree}. */
    private int at;

    /** Fields of a node's record in {@link #tree} before the offsets of its children. */
    private static final int FIELDS = 7;

    OnigCaptureTreeNode(long handle, int group, int begin, int end, int allocated, int numChildren) {
        this.handle = handle;
        this.group = group;
        this.begin = begin;
        this.end = end;
        this.allocated = allocated;
        this.numChildren = numChildren;
    }

    /**
     * Which group this node records; the root records group 0, the whole match.
     *
     * @return the group number this node records
     */
    public int getGroup() {
        return group;
    }

    /**
     * Where the group's recorded match begins in the subject.
     *
     * @return the char index where the group's match begins
     */
    public int getBegin() {
        return begin;
    }

    /**
     * Where the group's recorded match ends: the char index just after it.
     *
     * @return the char index where the group's match ends
     */
    public int getEnd() {
        return end;
    }

    /**
     * The size of the engine's array of children when the snapshot was taken, which can exceed
     * {@link #getChildCount()}; it says nothing about the match.
     *
     * @return the capacity of the engine's child array
     */
    public int getAllocated() {
        return allocated;
    }

    /**
     * Counts the nodes directly below this one: the captures recorded within this group's match.
     *
     * @return the number of child nodes
     */
    public int getChildCount() {
        return numChildren;
    }

    /**
     * A node directly below this one, from the same snapshot of the tree.
     *
     * @param index 0 ≤ index &lt; {@link #getChildCount()}
     * @return a snapshot of the child node
     * @throws ArrayIndexOutOfBoundsException for an index outside the node's children
     */
    public OnigCaptureTreeNode child(int index) {
        int[] t = tree;
        if (t == null) {
            return getChildNode(handle, index);
        }
        if (index < 0 || index >= numChildren) {
            throw new ArrayIndexOutOfBoundsException("the index is out of range");
        }
        int c = t[at + FIELDS + index];
        long childHandle = (t[c + 5] & 0xFFFFFFFFL) | ((long) t[c + 6] << 32);
        OnigCaptureTreeNode child = new OnigCaptureTreeNode(childHandle, t[c], t[c + 1], t[c + 2], t[c + 3], t[c + 4]);
        child.tree = t;
        child.at = c;
        return child;
    }

    @Override
    public String toString() {
        return "OnigCaptureTreeNode[group=" + group + ", " + begin + ".." + end + ", children=" + numChildren + "]";
    }

    static native OnigCaptureTreeNode getChildNode(long handle, int index);
}
