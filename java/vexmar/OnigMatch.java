package vexmar;

import java.util.Map;
import java.util.regex.MatchResult;

/**
 * One match found by {@link OnigRegex#findAll(String)} and its relatives: the bounds of the whole
 * match and of every group as char indices into the subject, and their text.
 *
 * <p>As with {@link java.util.regex.MatchResult}, a group that took no part in the match has start
 * and end -1 and text null. Instances are immutable and independent of native memory.
 * {@link OnigMatcher#toMatchResult()} without a match gives one whose accessors raise
 * {@link IllegalStateException}, as java.util.regex's does.
 */
public final class OnigMatch implements MatchResult {
    private final Map<String, int[]> names;
    private final String subject;
    /** Null for the result of no match. */
    private final int[] bounds;
    private final int offset;
    private final int groups;

    OnigMatch(Map<String, int[]> names, String subject, int[] bounds, int offset, int groups) {
        this.names = names;
        this.subject = subject;
        this.bounds = bounds;
        this.offset = offset;
        this.groups = groups;
    }

    /** The result of no match, of a pattern with {@code groups} groups counting group 0. */
    static OnigMatch none(Map<String, int[]> names, String subject, int groups) {
        return new OnigMatch(names, subject, null, 0, groups);
    }

    private int[] bounds() {
        int[] b = bounds;
        if (b == null) {
            throw new IllegalStateException("No match found");
        }
        return b;
    }

    @Override
    public int start() {
        return bounds()[offset];
    }

    @Override
    public int start(int group) {
        return bounds()[index(group)];
    }

    @Override
    public int end() {
        return bounds()[offset + 1];
    }

    @Override
    public int end(int group) {
        return bounds()[index(group) + 1];
    }

    @Override
    public String group() {
        return group(0);
    }

    @Override
    public String group(int group) {
        int[] bounds = bounds();
        int i = index(group);
        if (bounds[i] < 0) {
            return null;
        }
        // The engine can report a group of a repeat that matched empty as beginning after it ends.
        return bounds[i + 1] < bounds[i] ? "" : subject.substring(bounds[i], bounds[i + 1]);
    }

    /** @return the number of capture groups, not counting group 0 */
    @Override
    public int groupCount() {
        return groups - 1;
    }

    /**
     * Where a named group begins in this match.
     *
     * @param name a group name
     * @return the start of the group named {@code name}; for a name carried by several groups, that
     *         of the last one that took part in the match (the group a back-reference would use)
     * @throws IllegalArgumentException when the pattern has no group of that name
     */
    public int start(String name) {
        return start(groupNumber(name));
    }

    /**
     * Where a named group ends in this match.
     *
     * @param name a group name
     * @return the end of the group named {@code name}, chosen as by {@link #start(String)}
     */
    public int end(String name) {
        return end(groupNumber(name));
    }

    /**
     * The text a named group matched in this match.
     *
     * @param name a group name
     * @return the text of the group named {@code name}, chosen as by {@link #start(String)}, or null
     */
    public String group(String name) {
        return group(groupNumber(name));
    }

    /**
     * The whole text that was searched; the indices of this match point into it.
     *
     * @return the subject the match was found in
     */
    public String subject() {
        return subject;
    }

    private int groupNumber(String name) {
        return groupNumber(names, name, bounds(), offset, groups);
    }

    /**
     * The group a name stands for in a match: of the groups that carry it, the last one that took
     * part, else the last one.
     */
    static int groupNumber(Map<String, int[]> names, String name, int[] bounds, int offset, int groups) {
        if (name == null) {
            throw new NullPointerException("name");
        }
        int[] numbers = names.get(name);
        if (numbers == null || numbers.length == 0) {
            throw new IllegalArgumentException("No group with name <" + name + ">");
        }
        for (int i = numbers.length - 1; i >= 0; i--) {
            if (numbers[i] < groups && bounds[offset + 2 * numbers[i]] >= 0) {
                return numbers[i];
            }
        }
        return numbers[numbers.length - 1];
    }

    private int index(int group) {
        if (group < 0 || group >= groups) {
            throw new IndexOutOfBoundsException("No group " + group);
        }
        return offset + 2 * group;
    }

    @Override
    public String toString() {
        return bounds == null ? "OnigMatch[no match]" : "OnigMatch[" + start() + ".." + end() + ": " + group() + "]";
    }
}
