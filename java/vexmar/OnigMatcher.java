package vexmar;

import java.util.Arrays;
import java.util.ConcurrentModificationException;
import java.util.Map;
import java.util.Objects;
import java.util.Spliterator;
import java.util.Spliterators;
import java.util.function.Consumer;
import java.util.function.Function;
import java.util.regex.MatchResult;
import java.util.stream.Stream;
import java.util.stream.StreamSupport;

/**
 * Matches one {@link OnigPattern} against one text, in the manner of
 * {@link java.util.regex.Matcher}: {@link #find()}, {@link #matches()}, {@link #lookingAt()}, the
 * groups of the last match, replacement and a lazy stream of matches. One thread's: make a matcher
 * per thread from a shared pattern.
 *
 * <p>The text is read once: a {@link String} is used as it is, any other {@link CharSequence}
 * is copied with {@code toString()} when the matcher is made or {@link #reset(CharSequence)}.
 *
 * <p>Successive {@link #find()} calls search from where the previous match ended, or one character
 * further on (a surrogate pair counts as one character) when that match was empty or ended at or
 * before the position where it was found ({@code \K} can put a match's start before that
 * position), exactly as {@link OnigRegex#findAll(String)} steps; so {@link #results()} gives the
 * matches findAll gives. java.util.regex steps one char instead, so that there an empty match can
 * fall between the two halves of a surrogate pair.
 *
 * <p>Differences from java.util.regex.Matcher: {@link #region(int, int)} hides the text from the
 * region's end on, but text before its start stays visible to look-behind, and at the region's
 * start {@code ^} matches only where a line starts and {@code \A} only where the text starts
 * (there is no choice of transparent or anchoring bounds); {@code hitEnd()} and
 * {@code requireEnd()} are not offered. The matcher holds a native region record, freed by
 * {@link #close()} or, forgotten, by a cleaner once the matcher is collected.
 */
public final class OnigMatcher implements MatchResult, AutoCloseable {
    private OnigPattern pattern;
    private String text;
    private int from;
    private int to;
    private OnigRegion region;
    /** The bounds of the last match, -1 for a group that took no part; null when there is none. */
    private int[] bounds;
    /** Where the next find() searches from; -1 when the scan has ended. */
    private int next;
    private int appendPosition;
    /** The bounds of the match appendReplacement last appended, to refuse appending it twice. */
    private int[] appended;
    private int modCount;
    /**
     * The matches found ahead by the last batch search, from {@link OnigRegex#onig_scan_batch}: the
     * status, the group count, then each match's bounds and the next search start; null when none
     * are kept, which every change of the matcher's state makes so.
     */
    private int[] batch;
    /** Where the next match's bounds begin in {@link #batch}. */
    private int batchAt;
    /** How many matches the last batch search asked for, and the next will. */
    private int asked;
    private int batchSize = FIRST_BATCH;
    /**
     * A long text held natively for the batches of a find() loop, made by the first: a batch on the
     * String crosses and transcodes it again up to the region's end, one on this takes the form made
     * the first time (the first batch transcodes the text up to the region's end either way, so that
     * the copy is all it adds to a loop that stops after one match). Null until then and after the
     * text changes or the matcher closes.
     */
    private OnigString nativeText;

    /**
     * A find() loop that stops early scans little; a long one takes its matches in few large
     * batches, since each batch crosses (and transcodes) the text up to the region's end again.
     */
    private static final int FIRST_BATCH = 8;
    private static final int GROWTH = 8;
    private static final int LAST_BATCH = 1 << 16;
    /** Texts shorter than this are transcoded per batch: cheaper than a native copy of their own. */
    private static final int NATIVE_TEXT_MIN = 4096;
    /** Texts longer than this are not copied: a native copy would double what the text holds. */
    private static final int NATIVE_TEXT_MAX = 1 << 26;

    OnigMatcher(OnigPattern pattern, CharSequence input) {
        this.pattern = Objects.requireNonNull(pattern, "pattern");
        reset(input);
    }

    /**
     * The pattern this matcher was made from, which other matchers may share.
     *
     * @return the pattern this matcher uses
     */
    public OnigPattern pattern() {
        return pattern;
    }

    /**
     * Uses {@code newPattern} from here on; the position in the text is kept, the groups of the last
     * match are forgotten.
     *
     * @param newPattern the pattern to use
     * @return this matcher
     */
    public OnigMatcher usePattern(OnigPattern newPattern) {
        pattern = Objects.requireNonNull(newPattern, "newPattern");
        bounds = null;
        dropBatch();
        modCount++;
        return this;
    }

    /**
     * Forgets the last match and the append position, and makes the whole text the region.
     *
     * @return this matcher
     */
    public OnigMatcher reset() {
        from = 0;
        to = text.length();
        next = 0;
        bounds = null;
        dropBatch();
        appendPosition = 0;
        modCount++;
        return this;
    }

    /**
     * As {@link #reset()}, with a new text.
     *
     * @param input the new text
     * @return this matcher
     */
    public OnigMatcher reset(CharSequence input) {
        text = Objects.requireNonNull(input, "input").toString();
        releaseNativeText();
        return reset();
    }

    private void releaseNativeText() {
        OnigString held = nativeText;
        nativeText = null;
        if (held != null) {
            held.close();
        }
    }

    /**
     * Limits the matcher to {@code text[start, end)} and resets it; see the class comment for what
     * the region hides.
     *
     * @param start the region's first char index
     * @param end the char index after the region
     * @return this matcher
     * @throws IndexOutOfBoundsException unless 0 ≤ start ≤ end ≤ text length
     */
    public OnigMatcher region(int start, int end) {
        if (start < 0 || start > end || end > text.length()) {
            throw new IndexOutOfBoundsException("region [" + start + ", " + end + ") of a text of " + text.length());
        }
        reset();
        from = start;
        to = end;
        next = start;
        return this;
    }

    /**
     * The first char index of the region: 0 unless {@link #region(int, int)} moved it.
     *
     * @return the start of the region
     */
    public int regionStart() {
        return from;
    }

    /**
     * The char index just after the region: the text's length unless {@link #region(int, int)} moved it.
     *
     * @return the end of the region
     */
    public int regionEnd() {
        return to;
    }

    /**
     * Finds the next match in the region.
     *
     * @return true when there is one
     * @throws OnigException when the engine reports an error (for instance a retry limit)
     */
    public boolean find() {
        modCount++;
        int[] b = batch;
        while (b == null || batchAt == b.length) {
            if (b != null) {
                batch = null;
                if (b[0] < 0) {
                    bounds = null;
                    next = -1;
                    throw OnigRegex.engineError(b[0]);
                }
                if ((b.length - 2) / (2 * b[1] + 1) < asked) {
                    // The search after the batch's last match found none.
                    bounds = null;
                    next = -1;
                    return false;
                }
            }
            if (next < 0 || next > to) {
                bounds = null;
                return false;
            }
            b = searchBatch();
        }
        int width = 2 * b[1];
        bounds = Arrays.copyOfRange(b, batchAt, batchAt + width);
        next = b[batchAt + width];
        batchAt += width + 1;
        return true;
    }

    /** Searches from {@link #next} for the next batch of matches, more than the last. */
    private int[] searchBatch() {
        OnigRegex regex = regex();
        OnigRegex twin = BulkScans.twinFor(regex, text);
        if (nativeText == null && text.length() >= NATIVE_TEXT_MIN && text.length() <= NATIVE_TEXT_MAX) {
            nativeText = new OnigString(text);
        }
        int[] b = nativeText != null
                ? regex.onig_scan_batch_string(nativeText, next, to, OnigRegex.ONIG_OPTION_NONE, twin, batchSize)
                : regex.onig_scan_batch(text, next, to, OnigRegex.ONIG_OPTION_NONE, twin, batchSize);
        asked = batchSize;
        batchSize = Math.min(GROWTH * batchSize, LAST_BATCH);
        batch = b;
        batchAt = 2;
        return b;
    }

    private void dropBatch() {
        batch = null;
        batchSize = FIRST_BATCH;
    }

    /**
     * Resets the matcher and finds the first match starting at or after {@code start}, in the whole
     * text.
     *
     * @param start the char index to search from
     * @return true when there is a match
     * @throws IndexOutOfBoundsException unless 0 ≤ start ≤ text length
     */
    public boolean find(int start) {
        if (start < 0 || start > text.length()) {
            throw new IndexOutOfBoundsException("start " + start + " in a text of " + text.length());
        }
        reset();
        next = start;
        return find();
    }

    /**
     * Tries to match the whole region, as java.util.regex's {@code matches()} does.
     *
     * @return true when the pattern matches the whole region; the groups are those of the way of
     *         matching that java.util.regex would report (the preferred one among those that reach
     *         the region's end; under a syntax without {@code (?:} and {@code \z}, the match that
     *         {@code onig_match} finds must reach the end)
     * @throws OnigException when the engine reports an error
     */
    public boolean matches() {
        modCount++;
        dropBatch();
        OnigRegex anchored = pattern.anchored();
        int r = (anchored != null ? anchored : regex()).onig_match(text, to, from, region(), OnigRegex.ONIG_OPTION_NONE);
        return matchedAt(r, r == to - from);
    }

    /**
     * Tries to match the region from its start; unlike {@link #matches()}, the match need not reach the
     * region's end.
     *
     * @return true when the pattern matches at the start of the region
     * @throws OnigException when the engine reports an error
     */
    public boolean lookingAt() {
        modCount++;
        dropBatch();
        int r = regex().onig_match(text, to, from, region(), OnigRegex.ONIG_OPTION_NONE);
        return matchedAt(r, r >= 0);
    }

    private boolean matchedAt(int r, boolean ok) {
        if (r < OnigRegex.ONIG_MISMATCH) {
            bounds = null;
            throw OnigRegex.engineError(r);
        }
        if (!ok) {
            bounds = null;
            return false;
        }
        capture(from);
        return true;
    }

    private OnigRegex regex() {
        return pattern.regex();
    }

    private OnigRegion region() {
        if (region == null) {
            region = new OnigRegion();
        }
        return region;
    }

    /** Reads the match found at {@code at} out of the region and sets where the next find() starts. */
    private void capture(int at) {
        OnigRegion reg = region;
        int groups = reg.count();
        int[] b = new int[2 * groups];
        for (int g = 0; g < groups; g++) {
            int begin = reg.begin(g);
            b[2 * g] = begin == OnigRegion.NOT_POSITION ? -1 : begin;
            b[2 * g + 1] = begin == OnigRegion.NOT_POSITION ? -1 : reg.end(g);
        }
        bounds = b;
        // The progress rule of the bulk scans, applied by the search that found the match at `at`.
        next = reg.nextSearchStart();
    }

    private int[] match() {
        int[] b = bounds;
        if (b == null) {
            throw new IllegalStateException("No match found");
        }
        return b;
    }

    private int index(int group) {
        int[] b = match();
        if (group < 0 || 2 * group >= b.length) {
            throw new IndexOutOfBoundsException("No group " + group);
        }
        return 2 * group;
    }

    @Override
    public int start() {
        return start(0);
    }

    @Override
    public int start(int group) {
        return match()[index(group)];
    }

    @Override
    public int end() {
        return end(0);
    }

    @Override
    public int end(int group) {
        return match()[index(group) + 1];
    }

    @Override
    public String group() {
        return group(0);
    }

    @Override
    public String group(int group) {
        int i = index(group);
        int[] b = bounds;
        if (b[i] < 0) {
            return null;
        }
        // The engine can report a group of a repeat that matched empty as beginning after it ends.
        return b[i + 1] < b[i] ? "" : text.substring(b[i], b[i + 1]);
    }

    /** @return the number of capture groups of the pattern, not counting group 0 */
    @Override
    public int groupCount() {
        int[] b = bounds;
        return b != null ? b.length / 2 - 1 : regex().onig_number_of_captures();
    }

    /**
     * Where a named group begins in the last match.
     *
     * @param name a group name
     * @return the start of the named group in the last match; for a name carried by several groups,
     *         that of the last one that took part (the group a back-reference would use)
     * @throws IllegalArgumentException when the pattern has no group of that name
     */
    public int start(String name) {
        return start(groupNumber(name));
    }

    /**
     * Where a named group ends in the last match.
     *
     * @param name a group name
     * @return the end of the named group, chosen as by {@link #start(String)}
     */
    public int end(String name) {
        return end(groupNumber(name));
    }

    /**
     * The text a named group matched in the last match.
     *
     * @param name a group name
     * @return the text of the named group, chosen as by {@link #start(String)}, or null
     */
    public String group(String name) {
        return group(groupNumber(name));
    }

    private int groupNumber(String name) {
        int[] b = match();
        return OnigMatch.groupNumber(BulkScans.names(regex()), name, b, 0, b.length / 2);
    }

    /**
     * Maps the pattern's group names to group numbers.
     *
     * @return the pattern's group names with their numbers, as {@link OnigPattern#namedGroups()}
     */
    public Map<String, Integer> namedGroups() {
        return pattern().namedGroups();
    }

    /**
     * Whether the last find or match succeeded; a reset forgets it.
     *
     * @return true when the last match attempt succeeded
     */
    public boolean hasMatch() {
        return bounds != null;
    }

    /**
     * A snapshot of the last match, which later calls on this matcher leave as it is.
     *
     * @return the last match as an immutable result, independent of this matcher; without one (no
     *         attempt yet, or the last one failed) a result whose accessors raise
     *         {@link IllegalStateException}, as java.util.regex's does
     */
    public MatchResult toMatchResult() {
        int[] b = bounds;
        Map<String, int[]> names = BulkScans.names(regex());
        if (b == null) {
            return OnigMatch.none(names, text, groupCount() + 1);
        }
        return new OnigMatch(names, text, b.clone(), 0, b.length / 2);
    }

    /**
     * The matches from the matcher's current state on, found lazily one search at a time (no list
     * of them is built), as {@link java.util.regex.Matcher#results()}. Changing the matcher while
     * the stream runs raises {@link ConcurrentModificationException}.
     *
     * @return the stream of matches
     */
    public Stream<MatchResult> results() {
        Spliterator<MatchResult> matches = new Spliterators.AbstractSpliterator<>(Long.MAX_VALUE,
                Spliterator.ORDERED | Spliterator.NONNULL) {
            private int expected = -1;

            @Override
            public boolean tryAdvance(Consumer<? super MatchResult> action) {
                if (expected >= 0 && expected != modCount) {
                    throw new ConcurrentModificationException();
                }
                boolean found = find();
                expected = modCount;
                if (!found) {
                    return false;
                }
                action.accept(toMatchResult());
                if (expected != modCount) {
                    throw new ConcurrentModificationException();
                }
                return true;
            }
        };
        return StreamSupport.stream(matches, false);
    }

    /**
     * Replaces every match in the text, as {@link java.util.regex.Matcher#replaceAll(String)}:
     * {@code $n} and {@code ${name}} insert a group, a backslash makes the next character literal.
     *
     * @param replacement the replacement string
     * @return the text with the matches replaced
     */
    public String replaceAll(String replacement) {
        Objects.requireNonNull(replacement, "replacement");
        return replaceAll(m -> expand(replacement));
    }

    /**
     * Replaces every match in the text with what {@code replacer} makes of it; its result is
     * inserted literally.
     *
     * @param replacer makes the replacement text of a match
     * @return the text with the matches replaced
     */
    public String replaceAll(Function<MatchResult, String> replacer) {
        return replace(replacer, true);
    }

    /**
     * Replaces the first match, as {@link java.util.regex.Matcher#replaceFirst(String)}.
     *
     * @param replacement the replacement string, read as by {@link #replaceAll(String)}
     * @return the text with the first match replaced
     */
    public String replaceFirst(String replacement) {
        Objects.requireNonNull(replacement, "replacement");
        return replaceFirst(m -> expand(replacement));
    }

    /**
     * Replaces the first match with what {@code replacer} makes of it.
     *
     * @param replacer makes the replacement text, inserted literally
     * @return the text with the first match replaced
     */
    public String replaceFirst(Function<MatchResult, String> replacer) {
        return replace(replacer, false);
    }

    private String replace(Function<MatchResult, String> replacer, boolean all) {
        Objects.requireNonNull(replacer, "replacer");
        reset();
        StringBuilder sb = new StringBuilder(text.length());
        boolean more = find();
        while (more) {
            int count = modCount;
            String r = replacer.apply(this);
            if (count != modCount) {
                throw new ConcurrentModificationException();
            }
            appendLiteral(sb, r);
            more = all && find();
        }
        return appendTail(sb).toString();
    }

    /**
     * As {@link java.util.regex.Matcher#appendReplacement(StringBuilder, String)}: appends the text
     * from the append position to the start of the last match, then the expanded replacement.
     *
     * @param sb where to append
     * @param replacement the replacement string, read as by {@link #replaceAll(String)}
     * @return this matcher
     * @throws IllegalStateException when there is no match
     * @throws IllegalArgumentException for a malformed replacement
     * @throws IndexOutOfBoundsException for a group the pattern does not have, and, as
     *         java.util.regex raises it, when the match was appended already and the append
     *         position has passed its start (a non-empty match appended twice)
     */
    public OnigMatcher appendReplacement(StringBuilder sb, String replacement) {
        int[] b = match();
        String expanded = expand(replacement);
        // A match's start may lie before the append position only through \K, the first time.
        if (b == appended && b[0] < appendPosition) {
            // As java.util.regex fails there: appending from the append position back to the start,
            // with the exception and message of this JDK's StringBuilder.
            sb.append(text, appendPosition, b[0]);
        }
        appended = b;
        return appendLiteral(sb, expanded);
    }

    private OnigMatcher appendLiteral(StringBuilder sb, String replacement) {
        int start = start();
        if (start > appendPosition) {
            sb.append(text, appendPosition, start);
        }
        sb.append(replacement);
        appendPosition = Math.max(appendPosition, end());
        return this;
    }

    /**
     * Appends the text from the append position to the end.
     *
     * @param sb where to append
     * @return {@code sb}
     */
    public StringBuilder appendTail(StringBuilder sb) {
        return sb.append(text, appendPosition, text.length());
    }

    /** Expands {@code $n}, {@code ${name}} and backslash escapes as java.util.regex.Matcher does. */
    private String expand(String replacement) {
        StringBuilder sb = new StringBuilder();
        int k = 0;
        int n = replacement.length();
        while (k < n) {
            char c = replacement.charAt(k);
            if (c == '\\') {
                k++;
                if (k == n) {
                    throw new IllegalArgumentException("character to be escaped is missing");
                }
                sb.append(replacement.charAt(k++));
            } else if (c == '$') {
                k++;
                if (k == n) {
                    throw new IllegalArgumentException("Illegal group reference: group index is missing");
                }
                int group;
                if (replacement.charAt(k) == '{') {
                    int close = replacement.indexOf('}', k + 1);
                    if (close < 0) {
                        throw new IllegalArgumentException("named capturing group is missing trailing '}'");
                    }
                    String name = replacement.substring(k + 1, close);
                    if (name.isEmpty()) {
                        throw new IllegalArgumentException("named capturing group has 0 length name");
                    }
                    if (!BulkScans.names(regex()).containsKey(name)) {
                        throw new IllegalArgumentException("No group with name {" + name + "}");
                    }
                    group = groupNumber(name);
                    k = close + 1;
                } else {
                    int digit = replacement.charAt(k) - '0';
                    if (digit < 0 || digit > 9) {
                        throw new IllegalArgumentException("Illegal group reference");
                    }
                    group = digit;
                    k++;
                    // As java.util.regex: take more digits while they still name a group.
                    while (k < n) {
                        int d = replacement.charAt(k) - '0';
                        if (d < 0 || d > 9) {
                            break;
                        }
                        int longer = group * 10 + d;
                        if (groupCount() < longer) {
                            break;
                        }
                        group = longer;
                        k++;
                    }
                }
                if (group > groupCount()) {
                    throw new IndexOutOfBoundsException("No group " + group);
                }
                String g = group(group);
                if (g != null) {
                    sb.append(g);
                }
            } else {
                sb.append(c);
                k++;
            }
        }
        return sb.toString();
    }

    /**
     * As {@link java.util.regex.Matcher#quoteReplacement(String)}.
     *
     * @param s any text
     * @return a replacement string that inserts {@code s} literally
     */
    public static String quoteReplacement(String s) {
        if (s.indexOf('\\') < 0 && s.indexOf('$') < 0) {
            return s;
        }
        StringBuilder sb = new StringBuilder(s.length() + 8);
        for (int k = 0; k < s.length(); k++) {
            char c = s.charAt(k);
            if (c == '\\' || c == '$') {
                sb.append('\\');
            }
            sb.append(c);
        }
        return sb.toString();
    }

    /** Releases the native region record now rather than when the matcher is collected. */
    @Override
    public void close() {
        OnigRegion r = region;
        region = null;
        bounds = null;
        dropBatch();
        releaseNativeText();
        if (r != null) {
            r.close();
        }
    }

    @Override
    public String toString() {
        return "OnigMatcher[pattern=" + pattern + " region=" + from + "," + to + " lastmatch="
                + (bounds != null ? group() : "") + "]";
    }
}
