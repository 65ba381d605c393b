package vexmar.grok;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import vexmar.OnigException;
import vexmar.OnigMatchParam;
import vexmar.OnigRegex;
import vexmar.OnigRegion;
import vexmar.OnigScanner;
import vexmar.OnigScannerMatch;
import vexmar.OnigSyntaxType;

/**
 * Compiled grok expressions, tried in order on each text: the first that matches (anywhere in the
 * text, as grok searches) gives the fields. Made by {@link GrokLibrary#compile(List)}; holds
 * native memory until {@link #close()}. A Grok may be shared by threads.
 *
 * <p><b>Fields.</b> {@link #parse(CharSequence)} returns the fields of a match as a map from the
 * field names written in the expressions (any text: {@code [source][ip]}, {@code http.method},
 * {@code user-agent}) to their values: a String, or for {@code %{NAME:field:type}} an Integer,
 * Long, Float, Double or Boolean. A capture that took no part in the match, or matched empty
 * text, gives nothing. A field named more than once is treated as Logstash's grok filter treats
 * it: the first value is kept; a further value turns a String into a list of the values, and is
 * added to such a list; a further value after a typed one is dropped. {@link #match(CharSequence,
 * GrokSink)} gives every value to a {@link GrokSink} instead, without making an object per field.
 *
 * <p><b>Subjects.</b> A String is searched as it is (as UTF-8 when it is ASCII); another
 * CharSequence is first made a String.
 * {@code byte[]} and {@link ByteBuffer} subjects are UTF-8, searched in place by the engine's UTF-8
 * patterns, with field bounds in bytes; ill-formed UTF-8 is refused with an {@link OnigException}.
 *
 * <p><b>Several expressions.</b> They are tried one by one, each search one call into native
 * code, which for UTF-8 (and ASCII String) subjects also hands back the bounds of every capture.
 * On a String, expressions that all begin with {@code \A} or {@code ^} are searched by one
 * {@link OnigScanner} instead, in one call, which tells the expression whose match begins first;
 * on a text of more than one line an earlier expression anchored with {@code ^} is then searched
 * from there, so the answer is always that of trying the expressions one by one.
 *
 * <p><b>Limits.</b> By default a search runs under the engine-wide retry limits (see
 * {@link OnigRegex#onig_set_retry_limit_in_search(long)}): the library sets 100,000,000 retries for
 * a whole search at load, and the engine 10,000,000 for one match attempt, so a pattern that
 * backtracks without end fails with an {@link OnigException} (code
 * {@link OnigRegex#ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER} or
 * {@link OnigRegex#ONIGERR_RETRY_LIMIT_IN_MATCH_OVER}) after about half a second instead of
 * hanging. {@link #withLimits(OnigMatchParam)} gives a Grok whose calls run under limits of their
 * own, lower for untrusted patterns or higher (0 in search: none) for a slow but valid one.
 */
public final class Grok implements AutoCloseable {
    private static final ThreadLocal<Scratch> SCRATCH = ThreadLocal.withInitial(Scratch::new);

    private final Compiled compiled;
    private final OnigMatchParam limits;

    Grok(List<String> expressions, Expansion[] expansions) {
        this(new Compiled(expressions, expansions), null);
    }

    private Grok(Compiled compiled, OnigMatchParam limits) {
        this.compiled = compiled;
        this.limits = limits;
    }

    /**
     * The same expressions searched under other retry limits.
     *
     * @param limits the retry limits of each search, or null for the engine-wide ones
     * @return a Grok of the same compiled expressions (closing either closes both) whose searches
     *         run under {@code limits}
     */
    public Grok withLimits(OnigMatchParam limits) {
        return new Grok(compiled, limits);
    }

    /**
     * The retry limits that this Grok's searches run under.
     *
     * @return the retry limits of each search, or null when the engine-wide ones apply
     */
    public OnigMatchParam limits() {
        return limits;
    }

    /**
     * The grok expressions of this Grok.
     *
     * @return the expressions, in the order they are tried
     */
    public List<String> expressions() {
        return compiled.expressions;
    }

    /**
     * The engine pattern of one expression, as the library expanded it.
     *
     * @param index an expression's index
     * @return the engine pattern it expanded to, with a group {@code g1}, {@code g2}, ... per field
     */
    public String pattern(int index) {
        return compiled.patterns[index];
    }

    /**
     * The fields that this Grok's expressions capture.
     *
     * @return the field names of all the expressions, each once, in the order first named
     */
    public List<String> fieldNames() {
        return compiled.fieldNames;
    }

    /**
     * Parses a text with the first expression that matches it.
     *
     * @param text the text to search
     * @return the fields of the first expression that matches, or null when none does
     * @throws OnigException when the engine reports an error (for instance a retry limit)
     */
    public Map<String, Object> parse(CharSequence text) {
        MapSink sink = new MapSink(compiled.names);
        return match(text, sink) < 0 ? null : sink.map;
    }

    /**
     * Parses UTF-8 bytes with the first expression that matches them.
     *
     * @param utf8 the UTF-8 text to search
     * @return the fields of the first expression that matches, or null when none does
     * @throws OnigException when the engine reports an error, or the bytes are not UTF-8
     */
    public Map<String, Object> parse(byte[] utf8) {
        MapSink sink = new MapSink(compiled.names);
        return match(utf8, sink) < 0 ? null : sink.map;
    }

    /**
     * Parses the UTF-8 bytes of a buffer with the first expression that matches them.
     *
     * @param utf8 the UTF-8 text to search: the buffer's bytes from its position to its limit,
     *        which are not changed
     * @return the fields of the first expression that matches, or null when none does
     * @throws OnigException when the engine reports an error, or the bytes are not UTF-8
     */
    public Map<String, Object> parse(ByteBuffer utf8) {
        MapSink sink = new MapSink(compiled.names);
        return match(utf8, sink) < 0 ? null : sink.map;
    }

    /**
     * Gives the fields of the first expression that matches to {@code sink}.
     *
     * @param text the text to search
     * @param sink receives the fields, as {@link GrokSink#text}, in char indices of {@code text}
     *        (of its String form, for another CharSequence)
     * @return the index of the expression that matched, or -1 when none did
     * @throws OnigException when the engine reports an error (for instance a retry limit)
     */
    public int match(CharSequence text, GrokSink sink) {
        String subject = text.toString();
        Objects.requireNonNull(sink, "sink");
        Scratch scratch = SCRATCH.get();
        if (compiled.scanner == null || limits != null) {
            // ASCII text (as long in UTF-8 as in chars) is searched as UTF-8, which is faster and
            // puts every byte offset on the same char index.
            byte[] utf8 = subject.getBytes(StandardCharsets.UTF_8);
            if (utf8.length == subject.length()) {
                return matchBytes(utf8, subject, sink, scratch);
            }
        }
        return matchString(subject, sink, scratch);
    }

    /**
     * Gives the fields of the first expression that matches to {@code sink}.
     *
     * @param utf8 the UTF-8 text to search
     * @param sink receives the fields, as {@link GrokSink#utf8} in indices of {@code utf8}
     * @return the index of the expression that matched, or -1 when none did
     * @throws OnigException when the engine reports an error, or the bytes are not UTF-8
     */
    public int match(byte[] utf8, GrokSink sink) {
        Objects.requireNonNull(utf8, "utf8");
        Objects.requireNonNull(sink, "sink");
        return matchBytes(utf8, null, sink, SCRATCH.get());
    }

    /** Searches {@code utf8} with each expression in turn; the fields are of {@code ascii}, its text, when given. */
    private int matchBytes(byte[] utf8, String ascii, GrokSink sink, Scratch scratch) {
        int length = utf8.length;
        for (int p = 0; p < compiled.regexes.length; p++) {
            int[] bounds = scratch.bounds(compiled.groupCounts[p]);
            OnigRegex regex = compiled.regexes[p];
            int rc = limits == null
                    ? regex.searchBounds(utf8, length, 0, length, bounds, OnigRegex.ONIG_OPTION_NONE)
                    : regex.searchBounds(utf8, length, 0, length, bounds, OnigRegex.ONIG_OPTION_NONE, limits);
            if (found(rc)) {
                deliver(p, bounds, ascii, utf8, 0, sink, scratch);
                return p;
            }
        }
        return -1;
    }

    /**
     * Gives the fields of the first expression that matches to {@code sink}.
     *
     * @param utf8 the UTF-8 text to search: the buffer's bytes from its position to its limit,
     *        which are not changed
     * @param sink receives the fields, as {@link GrokSink#utf8} in indices of the buffer's array
     *        or, for a direct buffer, of a copy of its bytes from its position
     * @return the index of the expression that matched, or -1 when none did
     * @throws OnigException when the engine reports an error, or the bytes are not UTF-8
     */
    public int match(ByteBuffer utf8, GrokSink sink) {
        Objects.requireNonNull(utf8, "utf8");
        Objects.requireNonNull(sink, "sink");
        Scratch scratch = SCRATCH.get();
        ByteBuffer view = utf8.duplicate();
        int length = view.remaining();
        for (int p = 0; p < compiled.regexes.length; p++) {
            int[] bounds = scratch.bounds(compiled.groupCounts[p]);
            OnigRegex regex = compiled.regexes[p];
            int rc = limits == null
                    ? regex.searchBounds(view, length, 0, length, bounds, OnigRegex.ONIG_OPTION_NONE)
                    : regex.searchBounds(view, length, 0, length, bounds, OnigRegex.ONIG_OPTION_NONE, limits);
            if (found(rc)) {
                if (view.hasArray()) {
                    deliver(p, bounds, null, view.array(), view.arrayOffset() + view.position(), sink, scratch);
                } else {
                    // The copy is taken after the search: a buffer another thread changes meanwhile
                    // gives that thread's bytes, never bytes outside the buffer.
                    byte[] copy = scratch.bytes(length);
                    view.get(copy, 0, length);
                    deliver(p, bounds, null, copy, 0, sink, scratch);
                }
                return p;
            }
        }
        return -1;
    }

    private int matchString(String subject, GrokSink sink, Scratch scratch) {
        Compiled c = compiled;
        if (c.scanner != null && limits == null) {
            OnigScannerMatch first = c.scanner.findNextMatch(subject, 0);
            if (first == null) {
                return -1;
            }
            int k = first.index();
            int at = first.start(0);
            if (at < subject.length()) {
                int next = at + Character.charCount(subject.codePointAt(at));
                boolean oneLine = subject.indexOf('\n') < 0;
                for (int p = 0; p < k; p++) {
                    if (c.anchored[p] == Compiled.TEXT_START || c.anchored[p] == Compiled.LINE_START && oneLine) {
                        continue;
                    }
                    if (searchString(p, subject, next, scratch)) {
                        deliver(p, regionBounds(p, scratch), subject, null, 0, sink, scratch);
                        return p;
                    }
                }
            }
            int[] bounds = scratch.bounds(c.groupCounts[k]);
            for (int group : c.groups[k]) {
                bounds[2 * group] = first.start(group);
                bounds[2 * group + 1] = first.end(group);
            }
            deliver(k, bounds, subject, null, 0, sink, scratch);
            return k;
        }
        for (int p = 0; p < c.regexes.length; p++) {
            if (searchString(p, subject, 0, scratch)) {
                deliver(p, regionBounds(p, scratch), subject, null, 0, sink, scratch);
                return p;
            }
        }
        return -1;
    }

    private boolean searchString(int p, String subject, int start, Scratch scratch) {
        OnigRegex regex = compiled.regexes[p];
        int n = subject.length();
        int rc = limits == null
                ? regex.onig_search(subject, n, start, n, scratch.region, OnigRegex.ONIG_OPTION_NONE)
                : regex.onig_search(subject, n, start, n, scratch.region, OnigRegex.ONIG_OPTION_NONE, limits);
        return found(rc);
    }

    private static boolean found(int rc) {
        if (rc >= 0) {
            return true;
        }
        if (rc == OnigRegex.ONIG_MISMATCH) {
            return false;
        }
        throw new OnigException(rc, OnigRegex.onig_error_code_to_str(rc, null));
    }

    /** The bounds of expression {@code p}'s captures in the region, at their groups' places (as {@link OnigRegex#searchBounds}). */
    private int[] regionBounds(int p, Scratch scratch) {
        int[] bounds = scratch.bounds(compiled.groupCounts[p]);
        OnigRegion region = scratch.region;
        for (int group : compiled.groups[p]) {
            bounds[2 * group] = region.begin(group);
            bounds[2 * group + 1] = region.end(group);
        }
        return bounds;
    }

    /**
     * Gives expression {@code p}'s captures to the sink: of {@code text}, or of {@code utf8} from
     * {@code base}; {@code bounds} holds each group's begin and end at {@code 2 * group}.
     */
    private void deliver(int p, int[] bounds, CharSequence text, byte[] utf8, int base, GrokSink sink, Scratch scratch) {
        int[] groups = compiled.groups[p];
        int[] fields = compiled.fields[p];
        FieldType[] types = compiled.types[p];
        for (int j = 0; j < fields.length; j++) {
            int start = bounds[2 * groups[j]];
            int end = bounds[2 * groups[j] + 1];
            if (start < 0 || end <= start) {
                continue;
            }
            int field = fields[j];
            FieldType type = types[j];
            if (type != FieldType.TEXT) {
                CharSequence chars = text != null ? text : scratch.chars.of(utf8);
                int offset = text != null ? 0 : base;
                if (Convert.deliver(sink, field, type, chars, offset + start, offset + end, scratch)) {
                    continue;
                }
            }
            if (text != null) {
                sink.text(field, text, start, end);
            } else {
                sink.utf8(field, utf8, base + start, base + end);
            }
        }
    }

    /** Frees the compiled expressions (of every Grok made from them by {@link #withLimits}); does nothing when closed. */
    @Override
    public void close() {
        compiled.close();
    }

    @Override
    public String toString() {
        return "Grok" + compiled.expressions + (limits == null ? "" : " " + limits);
    }

    /** The expressions' patterns and what maps their groups to fields, shared by every view. */
    private static final class Compiled {
        static final byte ANYWHERE = 0;
        static final byte TEXT_START = 1;
        static final byte LINE_START = 2;

        final List<String> expressions;
        final String[] patterns;
        final OnigRegex[] regexes;
        /** Per expression, per capture: the group number, the field index, the type. */
        final int[][] groups;
        /** Per expression: its groups, the whole match's included, as the bounds arrays hold them. */
        final int[] groupCounts;
        final int[][] fields;
        final FieldType[][] types;
        final List<String> fieldNames;
        /** The same names, for the maps of {@link #parse}. */
        final String[] names;
        /** Per expression: where a match of it can begin. */
        final byte[] anchored;
        /**
         * All the expressions together, or null: when there is one, when one may match anywhere
         * (the scanner would search on for the others where the first that matches has been
         * found, and expressions one by one are faster), or when the engine would read them otherwise.
         */
        final OnigScanner scanner;

        Compiled(List<String> expressions, Expansion[] expansions) {
            this.expressions = expressions;
            int n = expansions.length;
            patterns = new String[n];
            regexes = new OnigRegex[n];
            groups = new int[n][];
            groupCounts = new int[n];
            fields = new int[n][];
            types = new FieldType[n][];
            anchored = new byte[n];
            Map<String, Integer> fieldIndex = new LinkedHashMap<>();
            boolean scannable = n > 1;
            try {
                for (int p = 0; p < n; p++) {
                    Expansion expansion = expansions[p];
                    patterns[p] = expansion.pattern;
                    try {
                        regexes[p] = OnigRegex.compile(expansion.pattern, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY);
                    } catch (OnigException e) {
                        throw new GrokException("the engine refuses the expansion of " + expressions.get(p) + ": "
                                + e.getDescription() + ": " + expansion.pattern, null, null, 0, e);
                    }
                    int captures = expansion.captures.size();
                    groupCounts[p] = regexes[p].onig_number_of_captures() + 1;
                    groups[p] = new int[captures];
                    fields[p] = new int[captures];
                    types[p] = new FieldType[captures];
                    for (int j = 0; j < captures; j++) {
                        Expansion.Capture capture = expansion.captures.get(j);
                        groups[p][j] = regexes[p].onig_name_to_group_numbers(capture.group)[0];
                        Integer index = fieldIndex.get(capture.field);
                        if (index == null) {
                            index = fieldIndex.size();
                            fieldIndex.put(capture.field, index);
                        }
                        fields[p][j] = index;
                        types[p][j] = capture.type;
                    }
                    anchored[p] = expansion.pattern.startsWith("\\A") ? TEXT_START
                            : expansion.pattern.startsWith("^") ? LINE_START : ANYWHERE;
                    scannable &= anchored[p] != ANYWHERE && !readsEscapesAsBytes(expansion.pattern);
                }
                names = fieldIndex.keySet().toArray(new String[0]);
                fieldNames = Collections.unmodifiableList(Arrays.asList(names.clone()));
                scanner = scannable ? new OnigScanner(patterns, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY) : null;
            } catch (RuntimeException | Error e) {
                for (OnigRegex regex : regexes) {
                    if (regex != null) {
                        regex.close();
                    }
                }
                throw e;
            }
        }

        /**
         * The scanner compiles patterns as the engine reads them, where {@link OnigRegex#compile}
         * reads {@code \xHH} and octal escapes as code points: such patterns are searched one by one.
         */
        private static boolean readsEscapesAsBytes(String pattern) {
            for (int i = pattern.indexOf('\\'); i >= 0 && i + 1 < pattern.length(); i = pattern.indexOf('\\', i + 2)) {
                char c = pattern.charAt(i + 1);
                if (c == 'x' || c == 'u' || c == 'o' || c >= '0' && c <= '7') {
                    return true;
                }
            }
            return false;
        }

        void close() {
            for (OnigRegex regex : regexes) {
                regex.close();
            }
            if (scanner != null) {
                scanner.close();
            }
        }
    }

    /** A thread's reusable room for one call. */
    static final class Scratch {
        final OnigRegion region = new OnigRegion();
        final Convert.ByteChars chars = new Convert.ByteChars();
        long longValue;
        private int[] bounds = new int[32];
        private byte[] bytes = new byte[0];

        /** Room for the begin and end of {@code groups} groups. */
        int[] bounds(int groups) {
            if (bounds.length < 2 * groups) {
                bounds = new int[2 * groups];
            }
            return bounds;
        }

        byte[] bytes(int length) {
            if (bytes.length < length) {
                bytes = new byte[length];
            }
            return bytes;
        }
    }

    /** Builds {@link #parse}'s map, with Logstash's handling of a field named more than once. */
    static final class MapSink implements GrokSink {
        final Map<String, Object> map;
        private final String[] names;

        MapSink(String[] names) {
            this.names = names;
            // Room for every field without a resize.
            map = new LinkedHashMap<>(names.length * 4 / 3 + 1);
        }

        @SuppressWarnings("unchecked")
        private void put(int field, Object value) {
            String name = names[field];
            Object old = map.putIfAbsent(name, value);
            if (old instanceof List) {
                ((List<Object>) old).add(value);
            } else if (old instanceof String) {
                List<Object> values = new ArrayList<>(4);
                values.add(old);
                values.add(value);
                map.put(name, values);
            }
        }

        @Override
        public void text(int field, CharSequence subject, int start, int end) {
            put(field, subject.subSequence(start, end).toString());
        }

        @Override
        public void utf8(int field, byte[] utf8, int start, int end) {
            put(field, new String(utf8, start, end - start, StandardCharsets.UTF_8));
        }

        @Override
        public void intValue(int field, int value) {
            put(field, value);
        }

        @Override
        public void longValue(int field, long value) {
            put(field, value);
        }

        @Override
        public void floatValue(int field, float value) {
            put(field, value);
        }

        @Override
        public void doubleValue(int field, double value) {
            put(field, value);
        }

        @Override
        public void booleanValue(int field, boolean value) {
            put(field, value);
        }
    }
}
