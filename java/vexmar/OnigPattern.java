package vexmar;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.NoSuchElementException;
import java.util.Spliterator;
import java.util.Spliterators;
import java.util.function.Predicate;
import java.util.regex.MatchResult;
import java.util.stream.Stream;
import java.util.stream.StreamSupport;

/**
 * A compiled pattern in the manner of {@link java.util.regex.Pattern}: immutable and safe to share
 * between threads, each of which gets its own {@link OnigMatcher} from {@link #matcher}.
 *
 * <p>It wraps a compiled {@link OnigRegex} (see {@link #regex()}) and owns it: {@link #close()}
 * releases it, after which matchers made from this pattern raise {@link IllegalStateException}.
 * A pattern dropped without {@code close()} is freed by a cleaner once it is collected.
 *
 * <p>{@link #compile(String)} and {@link #compile(String, int)} read a pattern as java.util.regex
 * does, with its flags: under {@link OnigSyntaxType#JAVA}, plain groups capturing beside named
 * ones, {@code ^} and {@code $} anchoring the whole text unless {@link java.util.regex.Pattern#MULTILINE}
 * is given. {@link #compile(String, int, OnigSyntaxType)} takes the engine's own options and any of
 * its syntaxes, whose meaning differs from java.util.regex's in places: under Ruby syntax {@code ^}
 * and {@code $} are line anchors, {@link OnigRegex#ONIG_OPTION_MULTILINE} makes {@code .} match a
 * newline (java.util.regex's DOTALL), and only named groups capture where a pattern has them. The
 * package overview has a table.
 */
public final class OnigPattern implements AutoCloseable {
    private final OnigRegex regex;
    private final String pattern;
    /** What was compiled: {@link #pattern}, or for java.util.regex flags its form with the escapes read (see JavaFlags). */
    private final String source;
    /** The java.util.regex flags given to compile, 0 for a pattern compiled with the engine's options. */
    private final int flags;
    private final int options;
    /** The case-fold flag of the compile, or {@link OnigRegex#ENGINE_CASE_FOLD}. */
    private final int caseFold;
    private final OnigSyntaxType syntax;
    /**
     * The syntax to compile {@link #anchored()} with when it is not {@link #syntax}: a copy of a
     * record of the caller's, or the record of java.util.regex's flags; else null. Released by close().
     */
    private final OnigSyntaxType syntaxCopy;
    /** See {@link #anchored()}. */
    private OnigRegex anchored;
    private boolean anchoredTried;

    private OnigPattern(OnigRegex regex, String pattern, String source, int flags, int options, int caseFold,
            OnigSyntaxType syntax, OnigSyntaxType syntaxCopy) {
        this.regex = regex;
        this.pattern = pattern;
        this.source = source;
        this.flags = flags;
        this.options = options;
        this.caseFold = caseFold;
        this.syntax = syntax;
        this.syntaxCopy = syntaxCopy;
    }

    /**
     * As {@link java.util.regex.Pattern#compile(String)}: {@link #compile(String, int)} with no flags.
     *
     * @param regex the pattern
     * @return the compiled pattern
     * @throws OnigException when the engine refuses the pattern
     */
    public static OnigPattern compile(String regex) {
        return compile(regex, 0);
    }

    /**
     * As {@link java.util.regex.Pattern#compile(String, int)}: compiles {@code regex} under
     * {@link OnigSyntaxType#JAVA} with java.util.regex's flags, each meaning what it means there:
     * {@code CASE_INSENSITIVE} (ASCII letters unless with {@code UNICODE_CASE}), {@code MULTILINE}
     * ({@code ^} and {@code $} at line ends; without it they anchor the whole text), {@code DOTALL},
     * {@code COMMENTS}, {@code LITERAL}, {@code UNICODE_CASE}, {@code UNICODE_CHARACTER_CLASS}
     * (without it {@code \w}, {@code \d}, {@code \s}, {@code \b} and the POSIX classes are ASCII)
     * and {@code UNIX_LINES} (only {@code \n} ends a line, which is the engine's one line end with or
     * without the flag). Plain groups capture beside named ones. The README's parity table lists
     * what differs.
     *
     * @param regex the pattern
     * @param flags {@code java.util.regex.Pattern} flags, or-ed
     * @return the compiled pattern
     * @throws OnigException when the engine refuses the pattern
     * @throws IllegalArgumentException for a bit java.util.regex does not define, and for
     *         {@code CANON_EQ}, which the engine cannot express
     */
    public static OnigPattern compile(String regex, int flags) {
        int options = JavaFlags.options(flags);
        String source = JavaFlags.source(regex, flags, options);
        OnigSyntaxType record = JavaFlags.newSyntax();
        OnigRegex compiled;
        try {
            compiled = OnigRegex.compileRewritten(regex, source, options, record, JavaFlags.CASE_FOLD);
        } catch (RuntimeException | Error e) {
            record.close();
            throw e;
        }
        return new OnigPattern(compiled, regex, source, flags, options, JavaFlags.CASE_FOLD, OnigSyntaxType.JAVA,
                record);
    }

    /**
     * Compiles {@code regex} with the engine's own options and syntax, with the escapes of
     * {@link OnigRegex#compile(String, int, OnigSyntaxType)}.
     *
     * @param regex the pattern
     * @param options {@code OnigRegex.ONIG_OPTION_*} flags, or-ed
     * @param syntax the syntax to read it with; a record of the caller's may be changed or released
     *        afterwards without affecting the pattern
     * @return the compiled pattern
     * @throws OnigException when the engine refuses the pattern
     * @throws NullPointerException when {@code regex} or {@code syntax} is null
     */
    public static OnigPattern compile(String regex, int options, OnigSyntaxType syntax) {
        OnigRegex compiled = OnigRegex.compile(regex, options, syntax);
        OnigSyntaxType copy = null;
        if (!syntax.isBuiltIn()) {
            try {
                copy = syntax.copy();
            } catch (RuntimeException | Error e) {
                compiled.close();
                throw e;
            }
        }
        return new OnigPattern(compiled, regex, regex, 0, options, OnigRegex.ENGINE_CASE_FOLD, syntax, copy);
    }

    /**
     * As {@link java.util.regex.Pattern#matches(String, CharSequence)}: compiles {@code regex} as
     * {@link #compile(String)} does and tells whether it matches the whole of {@code input}.
     *
     * @param regex the pattern
     * @param input the text
     * @return true when the pattern matches all of {@code input}
     * @throws OnigException when the engine refuses the pattern
     */
    public static boolean matches(String regex, CharSequence input) {
        return matches(regex, input, 0);
    }

    /**
     * As {@link #matches(String, CharSequence)}, with java.util.regex's flags as
     * {@link #compile(String, int)} takes them.
     *
     * @param regex the pattern
     * @param input the text
     * @param flags {@code java.util.regex.Pattern} flags, or-ed
     * @return true when the pattern matches all of {@code input}
     * @throws OnigException when the engine refuses the pattern
     * @throws IllegalArgumentException as {@link #compile(String, int)} throws it
     */
    public static boolean matches(String regex, CharSequence input, int flags) {
        try (OnigPattern p = compile(regex, flags)) {
            return p.matcher(input).matches();
        }
    }

    /**
     * Makes a matcher that searches {@code input} for this pattern.
     *
     * @param input the text to match
     * @return a new matcher of this pattern over {@code input}, for one thread
     */
    public OnigMatcher matcher(CharSequence input) {
        return new OnigMatcher(this, input);
    }

    /**
     * The text of the pattern, also what {@link #toString()} gives.
     *
     * @return the pattern as it was given to {@code compile}
     */
    public String pattern() {
        return pattern;
    }

    /**
     * The java.util.regex flags of the pattern.
     *
     * @return the {@code java.util.regex.Pattern} flags given to {@link #compile(String, int)}, as
     *         {@link java.util.regex.Pattern#flags()}; 0 for a pattern compiled with the engine's options
     */
    public int flags() {
        return flags;
    }

    /**
     * The engine's options of the pattern.
     *
     * @return the {@code ONIG_OPTION_*} options the pattern was compiled with, those the flags map to included
     */
    public int options() {
        return options;
    }

    /**
     * The syntax the pattern was read with.
     *
     * @return the syntax object the pattern was compiled with
     */
    public OnigSyntaxType syntax() {
        return syntax;
    }

    /**
     * As {@code java.util.regex.Pattern.namedGroups()} (Java 20): each group name with its group
     * number. A name that several groups carry, which Oniguruma allows, maps to the last of them, the
     * group a back-reference to the name uses when nothing has matched.
     *
     * @return an unmodifiable map from group names to group numbers; empty when no group has a name
     */
    public Map<String, Integer> namedGroups() {
        Map<String, Integer> groups = new HashMap<>();
        BulkScans.names(regex).forEach((name, numbers) ->
                groups.put(name, Arrays.stream(numbers).max().getAsInt()));
        return Collections.unmodifiableMap(groups);
    }

    /**
     * The compiled pattern below this object, for the calls it does not offer itself.
     *
     * @return the compiled pattern this object wraps, for {@link OnigRegex#findAll(String)} and the
     *         natives; it belongs to this object, which closes it
     */
    public OnigRegex regex() {
        return regex;
    }

    /** @return the pattern as it was given to {@code compile} */
    @Override
    public String toString() {
        return pattern;
    }

    /** Releases the compiled pattern once; later calls do nothing. */
    @Override
    public void close() {
        OnigRegex twin;
        synchronized (this) {
            twin = anchored;
            anchored = null;
            anchoredTried = true;
        }
        if (twin != null) {
            twin.close();
        }
        regex.close();
        if (syntaxCopy != null) {
            syntaxCopy.close();
        }
    }

    /**
     * The pattern compiled again as {@code (?:pattern)\z}, for {@link OnigMatcher#matches()}: its
     * match at a position is the way of matching that java.util.regex's {@code matches()} takes,
     * the first one the pattern prefers among those that reach the end. Null when the syntax lacks
     * {@code (?:} or {@code \z}, or the pattern calls itself as a whole ({@code \g<0>},
     * {@code (?R)}), which the wrapper would change; then matches() takes the match
     * {@code onig_match} finds. Made on first use.
     */
    synchronized OnigRegex anchored() {
        if (!anchoredTried) {
            anchoredTried = true;
            OnigSyntaxType s = syntaxCopy != null ? syntaxCopy : syntax;
            boolean wrappable = (s.onig_get_syntax_op() & OnigSyntaxType.ONIG_SYN_OP_ESC_AZ_BUF_ANCHOR) != 0
                    && (s.onig_get_syntax_op2() & OnigSyntaxType.ONIG_SYN_OP2_QMARK_GROUP_EFFECT) != 0
                    && !PatternReader.callsWholePattern(source, options, s);
            if (wrappable) {
                if (regex.handle == 0) {
                    throw new IllegalStateException("handle is invalid");
                }
                // The library's own record compiles text whose escapes it has rewritten already.
                String text = s.fixed ? source : PatternReader.rewrite(source, options, s);
                // A pattern that ends in an extended-mode comment would swallow ")\z"; a newline ends the comment.
                for (String wrapped : new String[] {"(?:" + text + ")\\z", "(?:" + text + "\n)\\z"}) {
                    OnigRegex made = new OnigRegex();
                    int rc = caseFold == OnigRegex.ENGINE_CASE_FOLD ? made.onig_new(wrapped, options, s, null)
                            : made.onig_new_deluxe(wrapped, options, s, caseFold, null);
                    if (rc == OnigRegex.ONIG_NORMAL
                            && made.onig_number_of_captures() == regex.onig_number_of_captures()) {
                        anchored = made;
                        break;
                    }
                    made.close();
                }
            }
        }
        return anchored;
    }

    /**
     * A test of whether this pattern occurs in a text.
     *
     * @return a predicate that is true for a text in which this pattern finds a match, as
     *         {@link java.util.regex.Pattern#asPredicate()}
     */
    public Predicate<String> asPredicate() {
        return s -> matcher(s).find();
    }

    /**
     * A test of whether a text matches this pattern from start to end.
     *
     * @return a predicate that is true for a text that this pattern matches as a whole, as
     *         {@link java.util.regex.Pattern#asMatchPredicate()}
     */
    public Predicate<String> asMatchPredicate() {
        return s -> matcher(s).matches();
    }

    /**
     * Streams the matches of this pattern in {@code input}.
     *
     * @param input the text to search
     * @return the matches of this pattern in {@code input}, found lazily one search at a time, as
     *         {@code matcher(input).results()}; each stream has a matcher of its own, so streams
     *         of one pattern may run on several threads at once
     */
    public Stream<MatchResult> results(CharSequence input) {
        OnigMatcher m = matcher(input);
        return m.results().onClose(m::close);
    }

    /**
     * Splits {@code input} around the matches of this pattern as {@link String#split(String)} and
     * {@link java.util.regex.Pattern#split(CharSequence)} do: trailing empty strings are dropped,
     * and a zero-width match at the start gives no leading empty string.
     *
     * @param input the text to split
     * @return the pieces
     * @see #split(CharSequence, int)
     */
    public String[] split(CharSequence input) {
        return split(input, 0);
    }

    /**
     * Splits {@code input} around the matches of this pattern as
     * {@link java.util.regex.Pattern#split(CharSequence, int)} (and so {@link String#split(String, int)})
     * does: with a positive {@code limit}, at most {@code limit - 1} cuts and the rest of the text as
     * the last piece; with 0, every cut and trailing empty strings dropped; with a negative limit,
     * every cut and all pieces kept. A zero-width match at the start gives no leading empty piece,
     * and a text without a match is its own single piece.
     *
     * <p>{@link OnigRegex#split(String, int)} differs: it returns the pieces of the engine's own
     * split ({@code onig_split}), where a positive {@code limit} counts cuts rather than pieces
     * ({@code "a,b,c"} with limit 1: {@code [a, b,c]} there, {@code [a,b,c]} here), a zero-width
     * match at the start gives a leading empty piece ({@code x*} on {@code "ab"}: {@code [, a, b]}
     * there, {@code [a, b]} here), and of the trailing empty pieces only the last is dropped
     * ({@code "a,,b,,"}: {@code [a, , b, ]} there, {@code [a, , b]} here).
     *
     * @param input the text to split
     * @param limit as {@link java.util.regex.Pattern#split(CharSequence, int)}'s
     * @return the pieces
     */
    public String[] split(CharSequence input, int limit) {
        String text = input.toString();
        OnigMatcher m = matcher(text);
        try {
            int index = 0;
            boolean limited = limit > 0;
            List<String> pieces = new ArrayList<>();
            while (m.find()) {
                if (!limited || pieces.size() < limit - 1) {
                    if (index == 0 && m.start() == 0 && m.end() == 0) {
                        continue;
                    }
                    pieces.add(piece(text, index, m.start()));
                    index = m.end();
                } else {
                    pieces.add(text.substring(index));
                    index = m.end();
                    break;
                }
            }
            if (index == 0) {
                return new String[] {text};
            }
            if (!limited || pieces.size() < limit) {
                pieces.add(text.substring(Math.min(index, text.length())));
            }
            int size = pieces.size();
            if (limit == 0) {
                while (size > 0 && pieces.get(size - 1).isEmpty()) {
                    size--;
                }
            }
            return pieces.subList(0, size).toArray(new String[0]);
        } finally {
            m.close();
        }
    }

    /** The text between the end of one match and the start of the next; empty when {@code \K} puts the start before. */
    private static String piece(String text, int from, int to) {
        return to > from ? text.substring(from, to) : "";
    }

    /**
     * Splits {@code input} lazily, with the pieces of {@link #split(CharSequence)} (trailing empty
     * strings are not produced), as {@link java.util.regex.Pattern#splitAsStream(CharSequence)}.
     *
     * @param input the text to split
     * @return the pieces, found as the stream is consumed
     */
    public Stream<String> splitAsStream(CharSequence input) {
        String text = input.toString();
        if (text.isEmpty()) {
            // As split: the empty text is its own single piece.
            return Stream.of(text);
        }
        OnigMatcher m = matcher(text);
        Iterator<String> pieces = new Iterator<>() {
            private int current;
            private String next;
            private int emptyPieces;

            @Override
            public boolean hasNext() {
                if (next != null || emptyPieces > 0) {
                    return true;
                }
                if (current == text.length()) {
                    return false;
                }
                while (m.find()) {
                    next = piece(text, current, m.start());
                    current = m.end();
                    if (!next.isEmpty()) {
                        return true;
                    } else if (current > 0) {
                        // No leading empty piece for a zero-width match at the start.
                        emptyPieces++;
                    }
                }
                next = text.substring(current);
                current = text.length();
                if (!next.isEmpty()) {
                    return true;
                }
                emptyPieces = 0;
                next = null;
                return false;
            }

            @Override
            public String next() {
                if (!hasNext()) {
                    throw new NoSuchElementException();
                }
                if (emptyPieces == 0) {
                    String piece = next;
                    next = null;
                    return piece;
                }
                emptyPieces--;
                return "";
            }
        };
        return StreamSupport.stream(Spliterators.spliteratorUnknownSize(pieces, Spliterator.ORDERED | Spliterator.NONNULL),
                false).onClose(m::close);
    }

    /**
     * Quotes a text for {@link #compile(String)} and {@link #compile(String, int)}, as
     * {@link java.util.regex.Pattern#quote(String)} quotes it: {@code s} between {@code \Q} and
     * {@code \E}.
     *
     * @param s any text
     * @return a pattern that matches {@code s} literally under the Java syntax; see
     *         {@link #quote(String, OnigSyntaxType)}
     */
    public static String quote(String s) {
        return quote(s, OnigSyntaxType.JAVA);
    }

    /**
     * Returns a pattern that, compiled under {@code syntax} (and any option but
     * {@link OnigRegex#ONIG_OPTION_IGNORECASE}), matches {@code s} literally. Under a syntax with
     * {@code \Q...\E} it is {@code s} between those, as {@link java.util.regex.Pattern#quote(String)}
     * makes it; under the others each character that the syntax reads as an operator is escaped,
     * and only those (an escaped letter or {@code \(} can be an operator itself), as are {@code #}
     * and white space, which extended mode would drop. Under {@link OnigSyntaxType#ASIS},
     * which has no operators and no escape, it is {@code s} itself, literal without
     * {@link OnigRegex#ONIG_OPTION_EXTEND} only.
     *
     * @param s any text
     * @param syntax the syntax the pattern is for
     * @return the pattern
     * @throws IllegalArgumentException under a syntax record of the caller's, whose escape and meta
     *         characters may have been changed and cannot be read back
     */
    public static String quote(String s, OnigSyntaxType syntax) {
        return PatternReader.quote(s, syntax);
    }

    /**
     * As {@link java.util.regex.Matcher#quoteReplacement(String)}.
     *
     * @param s any text
     * @return a replacement string that inserts {@code s} literally
     */
    public static String quoteReplacement(String s) {
        return OnigMatcher.quoteReplacement(s);
    }
}
