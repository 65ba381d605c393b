package vexmar;

/**
 * One match in UTF-8 bytes, at byte offsets from the start of the text searched (a buffer's
 * position). A group's text is decoded from the bytes when asked for, so it shows the bytes of an
 * array or a buffer as they are then; those of an {@link OnigBytes} never change, and once it is
 * closed the group's text is no longer to be had.
 */
public final class OnigByteMatch {
    private final ByteText text;
    private final int[] bounds;
    private final int at;
    private final int groups;

    OnigByteMatch(ByteText text, int[] bounds, int at, int groups) {
        this.text = text;
        this.bounds = bounds;
        this.at = at;
        this.groups = groups;
    }

    /**
     * Counts the pattern's capturing groups; group 0, the whole match, is not one of them.
     *
     * @return the number of capturing groups
     */
    public int groupCount() {
        return groups - 1;
    }

    /**
     * Where the whole match begins, as {@code start(0)}.
     *
     * @return the byte offset where the match begins
     */
    public int start() {
        return start(0);
    }

    /**
     * Where the whole match ends: the offset just after its last byte, as {@code end(0)}.
     *
     * @return the byte offset where the match ends
     */
    public int end() {
        return end(0);
    }

    /**
     * Where a group's match begins, as a byte offset from the start of the text searched.
     *
     * @param group the group number, 0 for the whole match
     * @return the byte offset where {@code group} begins, or -1 when it took no part
     * @throws IndexOutOfBoundsException unless 0 ≤ group ≤ groupCount()
     */
    public int start(int group) {
        return bounds[at + 2 * checked(group)];
    }

    /**
     * Where a group's match ends: the byte offset just after its last byte.
     *
     * @param group the group number, 0 for the whole match
     * @return the byte offset where {@code group} ends, or -1 when it took no part
     * @throws IndexOutOfBoundsException unless 0 ≤ group ≤ groupCount()
     */
    public int end(int group) {
        return bounds[at + 2 * checked(group) + 1];
    }

    /**
     * The text of the whole match, decoded from the bytes as they are now.
     *
     * @return the text of the whole match
     */
    public String group() {
        return group(0);
    }

    /**
     * Decodes a group's bytes as they are now: bytes changed since the search give the changed text.
     *
     * @param group the group number, 0 for the whole match
     * @return the text of {@code group}, decoded from UTF-8, or null when it took no part
     * @throws IllegalStateException when the match was found in an {@link OnigBytes} since closed
     */
    public String group(int group) {
        int b = start(group);
        return b < 0 ? null : text.decode(b, end(group));
    }

    private int checked(int group) {
        if (group < 0 || group >= groups) {
            throw new IndexOutOfBoundsException("no group " + group);
        }
        return group;
    }

    @Override
    public String toString() {
        return "OnigByteMatch[" + start() + ", " + end() + ")";
    }
}
