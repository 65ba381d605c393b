package vexmar;

/** The answer of {@link OnigScanner#findNextMatch}: which pattern matched, and where its groups are. */
public final class OnigScannerMatch {
    /** The pattern's index, then the begin and end char index of each group, in found[0, length). */
    private final int[] found;
    private final int length;

    OnigScannerMatch(int[] found, int length) {
        this.found = found;
        this.length = length;
    }

    /**
     * Which of the scanner's patterns matched: the one whose match begins first, the lowest index on a tie.
     *
     * @return the index of the pattern that matched, in the order the scanner was given them
     */
    public int index() {
        return found[0];
    }

    /**
     * Counts the capturing groups of the pattern that matched, which can change from one match to the next.
     *
     * @return the number of capturing groups of the pattern that matched
     */
    public int groupCount() {
        return (length - 1) / 2 - 1;
    }

    /**
     * Where a group of the pattern that matched begins in the text scanned.
     *
     * @param group the group number, 0 for the whole match
     * @return the char index where {@code group} (0: the whole match) begins, or -1 when it took no part
     * @throws IndexOutOfBoundsException unless 0 ≤ group ≤ groupCount()
     */
    public int start(int group) {
        return found[1 + 2 * checked(group)];
    }

    /**
     * Where a group of the pattern that matched ends in the text scanned.
     *
     * @param group the group number, 0 for the whole match
     * @return the char index where {@code group} (0: the whole match) ends, or -1 when it took no part
     * @throws IndexOutOfBoundsException unless 0 ≤ group ≤ groupCount()
     */
    public int end(int group) {
        return found[2 + 2 * checked(group)];
    }

    private int checked(int group) {
        if (group < 0 || group > groupCount()) {
            throw new IndexOutOfBoundsException("no group " + group);
        }
        return group;
    }

    @Override
    public String toString() {
        StringBuilder sb = new StringBuilder("pattern ").append(index());
        for (int g = 0; g <= groupCount(); g++) {
            sb.append(g == 0 ? " at [" : " [").append(start(g)).append(", ").append(end(g)).append(')');
        }
        return sb.toString();
    }
}
