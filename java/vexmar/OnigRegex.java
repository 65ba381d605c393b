package vexmar;

import java.nio.ByteBuffer;
import java.util.Collection;
import java.util.List;
import java.util.Objects;
import java.util.stream.Stream;

/**
 * A compiled Oniguruma pattern.
 *
 * <p><b>Text and indices.</b> Patterns and subjects are Java strings handed to the engine as their
 * UTF-16 code units; every position is a Java char index (a surrogate pair counts as two). A lone
 * surrogate, in a pattern or a subject, is one character that matches only itself, as in
 * java.util.regex, never half of a pair; a back-reference compares units, as in java.util.regex.
 * The engine takes a lone high surrogate in a pattern only in a class: {@link #compile} writes one
 * found elsewhere as a class of its escape, <code>[&#92;uD800]</code>, while {@link #onig_new}
 * passes the pattern as given and the engine refuses it ({@code ONIGERR_INVALID_WIDE_CHAR_VALUE}).
 *
 * <p><b>Ownership.</b> The compiled pattern lives in native memory from a successful compile until
 * {@link #onig_free()} or {@link #close()}; use try-with-resources. A released pattern raises
 * {@link IllegalStateException} "handle is invalid" from every native that needs it.
 *
 * <p><b>Threads.</b> A compiled pattern may be searched from several threads at once, each with its
 * own {@link OnigRegion}. The deprecated conveniences that remember the last match
 * ({@link #search(String)}, {@link #group(int)}) keep that state in this object, shared by every
 * thread; {@link OnigPattern} and {@link OnigMatcher} are the thread-safe way. Do not release a
 * pattern while another thread uses it.
 *
 * <p>The natives keep the engine's names: {@code onig_search(str, end, start, range, region, option)}
 * runs the engine's {@code onig_search} on {@code str} with char indices, and so on.
 */
public final class OnigRegex extends OnigHandle implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    /** No option. */
    public static final int ONIG_OPTION_NONE = 0;
    /** Ignore case (Unicode case folding). */
    public static final int ONIG_OPTION_IGNORECASE = 1;
    /** Extended mode: white space and {@code #} comments in the pattern are ignored. */
    public static final int ONIG_OPTION_EXTEND = 1 << 1;
    /** The dot matches a newline too (java.util.regex's DOTALL, not its MULTILINE). */
    public static final int ONIG_OPTION_MULTILINE = 1 << 2;
    /** {@code ^} and {@code $} do not match at line ends; {@code $} matches only at the end. */
    public static final int ONIG_OPTION_SINGLELINE = 1 << 3;
    /** Find the longest match. */
    public static final int ONIG_OPTION_FIND_LONGEST = 1 << 4;
    /** Ignore empty matches. */
    public static final int ONIG_OPTION_FIND_NOT_EMPTY = 1 << 5;
    /** Clear the syntax's default single-line option. */
    public static final int ONIG_OPTION_NEGATE_SINGLE_LINE = 1 << 6;
    /** Only named groups capture. */
    public static final int ONIG_OPTION_DONT_CAPTURE_GROUP = 1 << 7;
    /** Plain groups capture even where named groups are used. */
    public static final int ONIG_OPTION_CAPTURE_GROUP = 1 << 8;
    /** Search option: the text start is not a line start. */
    public static final int ONIG_OPTION_NOTBOL = 1 << 9;
    /** Search option: the text end is not a line end. */
    public static final int ONIG_OPTION_NOTEOL = 1 << 10;
    /** Search option: the engine's POSIX region form (unused by the Java API). */
    public static final int ONIG_OPTION_POSIX_REGION = 1 << 11;
    /** Search option: check that the text is valid in the encoding. */
    public static final int ONIG_OPTION_CHECK_VALIDITY_OF_STRING = 1 << 12;
    /** Case folding of ASCII letters only. */
    public static final int ONIG_OPTION_IGNORECASE_IS_ASCII = 1 << 15;
    /** {@code \\w}, {@code \\b} and the word property are ASCII only. */
    public static final int ONIG_OPTION_WORD_IS_ASCII = 1 << 16;
    /** {@code \\d} and the digit property are ASCII only. */
    public static final int ONIG_OPTION_DIGIT_IS_ASCII = 1 << 17;
    /** {@code \\s} and the space property are ASCII only. */
    public static final int ONIG_OPTION_SPACE_IS_ASCII = 1 << 18;
    /** POSIX brackets and properties are ASCII only. */
    public static final int ONIG_OPTION_POSIX_IS_ASCII = 1 << 19;
    /** {@code \\X} and {@code \\y} use extended grapheme clusters. */
    public static final int ONIG_OPTION_TEXT_SEGMENT_EXTENDED_GRAPHEME_CLUSTER = 1 << 20;
    /** {@code \\X} and {@code \\y} use word segments. */
    public static final int ONIG_OPTION_TEXT_SEGMENT_WORD = 1 << 21;
    /** Search option: {@code \\A} does not match at the text start. */
    public static final int ONIG_OPTION_NOT_BEGIN_STRING = 1 << 22;
    /** Search option: {@code \\z} and {@code \\Z} do not match at the text end. */
    public static final int ONIG_OPTION_NOT_END_STRING = 1 << 23;
    /** Search option: {@code \\G} does not match at the search start. */
    public static final int ONIG_OPTION_NOT_BEGIN_POSITION = 1 << 24;

    /** Case-fold flag for {@link #onig_new_deluxe} and the default case-fold flag: ASCII letters only. */
    public static final int ONIGENC_CASE_FOLD_ASCII_ONLY = 1;
    /** Turkish and Azeri dotted and dotless i. */
    public static final int ONIGENC_CASE_FOLD_TURKISH_AZERI = 1 << 20;
    /** The engine's default case-fold flag. */
    public static final int ONIGENC_CASE_FOLD_MIN = 1 << 30;

    /** Success. */
    public static final int ONIG_NORMAL = 0;
    /** No match. */
    public static final int ONIG_MISMATCH = -1;
    /** The match stack limit was reached. */
    public static final int ONIGERR_MATCH_STACK_LIMIT_OVER = -15;
    /** The parser's nesting limit was reached. */
    public static final int ONIGERR_PARSE_DEPTH_LIMIT_OVER = -16;
    /** The retry limit of one match attempt was reached. */
    public static final int ONIGERR_RETRY_LIMIT_IN_MATCH_OVER = -17;
    /** The retry limit of a whole search was reached. */
    public static final int ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER = -18;
    /** Raised for ill-formed UTF-8 in a byte subject, as the engine's validity option raises it. */
    public static final int ONIGERR_INVALID_WIDE_CHAR_VALUE = -400;

    /** Receives one named group of {@link #onig_foreach_name(Callback)}. */
    public interface Callback {
        /**
         * Receives one name and the groups that carry it.
         *
         * @param name the group name
         * @param groupNumbers the numbers of the groups that carry the name
         * @param regex the pattern being enumerated
         * @return 0 to go on; any other value stops the enumeration and is returned by it
         */
        int call(String name, int[] groupNumbers, OnigRegex regex);
    }

    /** Receives the engine's compile warnings once the hooks are installed. */
    public interface WarningListener {
        /**
         * Called on the thread on which the engine warns, usually the compiling thread.
         *
         * @param message the engine's text (may be null)
         * @param verbose true for a verbose warning
         */
        void warning(String message, boolean verbose);
    }

    private static volatile WarningListener warningListener;

    /** The last match of the deprecated {@link #search(String)}; guarded by this object's monitor. */
    private final LastMatch lastMatch = new LastMatch();

    /**
     * What the bulk scans keep for the compiled pattern (see BulkState); guarded by this object's
     * monitor, and dropped through {@link #dropBulkState} by the natives that replace or release
     * the pattern (onig_new, onig_new_deluxe, onig_free).
     */
    private BulkState bulk;

    /** An uncompiled pattern (handle 0); compile it with {@link #onig_new} or {@link #onig_new_deluxe}. */
    public OnigRegex() {
        super(KIND_PATTERN);
    }

    /**
     * Compiles {@code pattern} with Ruby syntax and no options.
     *
     * @param pattern the pattern, with the escapes of {@link #compile(String, int, OnigSyntaxType)}
     * @return the compiled pattern, to be closed by the caller
     * @throws OnigException with the engine's code and message when the engine refuses the pattern
     */
    public static OnigRegex compile(String pattern) {
        return compile(pattern, ONIG_OPTION_NONE, OnigSyntaxType.RUBY);
    }

    /**
     * Compiles {@code pattern}. Escapes that java.util.regex reads as code points and the engine as
     * bytes ({@code \xHH}, {@code \0nn}, ...) mean the code point here, and {@code \x{H...}} works
     * under every syntax with {@code \xHH}, {@link OnigSyntaxType#JAVA} too; the natives
     * ({@link #onig_new}) keep the engine's own reading. See the package overview for the details.
     *
     * @param pattern the pattern
     * @param options {@code ONIG_OPTION_*} flags, or-ed
     * @param syntax the syntax to read {@code pattern} with
     * @return the compiled pattern, to be closed by the caller
     * @throws OnigException with the engine's code and message, the pattern and, where it can be
     *         told, the index of the offending part when the engine refuses the pattern
     * @throws NullPointerException when {@code pattern} or {@code syntax} is null
     */
    public static OnigRegex compile(String pattern, int options, OnigSyntaxType syntax) {
        Objects.requireNonNull(pattern, "pattern");
        Objects.requireNonNull(syntax, "syntax");
        return compileRewritten(pattern, PatternReader.rewriting(pattern, options, syntax), options, syntax,
                ENGINE_CASE_FOLD);
    }

    /** For {@link #compileRewritten}: the engine's default case-fold flag, as {@link #onig_new} takes it. */
    static final int ENGINE_CASE_FOLD = -1;

    /**
     * Compiles {@code rewritten}, {@code pattern} with its escapes rewritten, with the case-fold flag
     * {@code caseFoldFlag} or the engine's default ({@link #ENGINE_CASE_FOLD}); a refusal names
     * {@code pattern}.
     */
    static OnigRegex compileRewritten(String pattern, String rewritten, int options, OnigSyntaxType syntax,
            int caseFoldFlag) {
        return compileRewritten(pattern, new PatternReader.Rewritten(rewritten, null), options, syntax, caseFoldFlag);
    }

    /** The compile of {@link #compileRewritten}, keeping for the bulk scans what the rewrite's walk found. */
    private static OnigRegex compileRewritten(String pattern, PatternReader.Rewritten rewriting, int options,
            OnigSyntaxType syntax, int caseFoldFlag) {
        String rewritten = rewriting.text();
        collectIfNativeMemoryGrew();
        OnigRegex regex = new OnigRegex();
        String[] message = new String[1];
        int rc = caseFoldFlag == ENGINE_CASE_FOLD ? regex.onig_new(rewritten, options, syntax, message)
                : regex.onig_new_deluxe(rewritten, options, syntax, caseFoldFlag, message);
        if (rc != ONIG_NORMAL) {
            throw OnigException.forPattern(rc, message[0], pattern);
        }
        // The twin is compiled from the same text, so that both read the escapes alike.
        regex.bulk = new BulkState(rewritten, rewriting.twinUnsafe(), options, syntax);
        return regex;
    }

    /** Releases the compiled pattern (and what the conveniences made for it) once; does nothing when released. */
    @Override
    public void close() {
        OnigRegion region;
        synchronized (this) {
            region = lastMatch.clear();
        }
        if (region != null) {
            region.close();
        }
        if (handle != 0) {
            onig_free();
        }
        closed();
    }

    /**
     * Finds every match in {@code subject}. The subject crosses into native code once for the whole
     * scan. Each search starts where the previous match ended, or one character further on (a
     * surrogate pair counts as one character) when that match was empty or ended at the position
     * where it was found ({@code \K} in a look-behind can put its begin before that position). No
     * position is tried twice, so no match is reported twice. Thread-safe.
     *
     * @throws OnigException when the engine reports an error (for instance a retry limit)
     * @param subject the text to search
     * @return the matches, in order, as an unmodifiable list
     */
    public List<OnigMatch> findAll(String subject) {
        Objects.requireNonNull(subject, "subject");
        return findAll(subject, 0, subject.length());
    }

    /**
     * Finds every match that starts in {@code subject[start, end)}; text from {@code end} on takes no
     * part, text before {@code start} is seen by look-behind and anchors.
     *
     * @throws IndexOutOfBoundsException unless 0 ≤ start ≤ end ≤ subject.length()
     * @param subject the text to search
     * @param start the char index where the search starts
     * @param end the end of the text the engine sees, as a char index
     * @return the matches, in order, as an unmodifiable list
     */
    public List<OnigMatch> findAll(String subject, int start, int end) {
        return BulkScans.findAll(this, subject, start, end, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #findAll(String)}, with retry limits of this call's own in place of the engine-wide ones.
     *
     * @throws OnigException when the engine reports an error (for instance one of the limits)
     * @param subject the text to search
     * @param param the retry limits of this call
     * @return the matches, in order, as an unmodifiable list
     */
    public List<OnigMatch> findAll(String subject, OnigMatchParam param) {
        Objects.requireNonNull(subject, "subject");
        return BulkScans.findAll(this, subject, 0, subject.length(), param.retryLimitInMatch(),
                param.retryLimitInSearch());
    }

    /**
     * As {@link #findAll(String)}, on a text kept on the native side: many scans of one text take
     * it from the VM once, and its UTF-8 form, when the scan uses one, is made once.
     *
     * @param subject the text to search
     * @return the matches, in order
     * @throws IllegalStateException when {@code subject} is closed
     */
    public List<OnigMatch> findAll(OnigString subject) {
        return BulkScans.findAll(this, subject, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #findAll(OnigString)}, with retry limits of this call's own.
     *
     * @param subject the text to search
     * @param param the retry limits of this call
     * @return the matches, in order
     */
    public List<OnigMatch> findAll(OnigString subject, OnigMatchParam param) {
        return BulkScans.findAll(this, subject, param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #count(String)}, on a text kept on the native side.
     *
     * @param subject the text to search
     * @return the number of matches
     */
    public int count(OnigString subject) {
        return BulkScans.count(this, subject, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #count(OnigString)}, with retry limits of this call's own.
     *
     * @param subject the text to search
     * @param param the retry limits of this call
     * @return the number of matches
     */
    public int count(OnigString subject, OnigMatchParam param) {
        return BulkScans.count(this, subject, param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * Streams the matches in {@code subject}, found in one scan as {@link #findAll(String)} finds them.
     *
     * @param subject the text to search
     * @return the matches of {@link #findAll(String)} as a stream, all found before it is returned;
     *         {@link OnigPattern#results(CharSequence)} finds them as the stream is consumed
     */
    public Stream<OnigMatch> results(String subject) {
        return findAll(subject).stream();
    }

    /**
     * Counts the matches in {@code subject}, found as {@link #findAll(String)} finds them.
     *
     * @return the number of matches {@link #findAll(String)} would return, without building them
     * @throws OnigException when the engine reports an error
     * @param subject the text to search
     */
    public int count(String subject) {
        return BulkScans.count(this, subject, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #count(String)}, with retry limits of this call's own in place of the engine-wide ones.
     *
     * @throws OnigException when the engine reports an error (for instance one of the limits)
     * @param subject the text to search
     * @param param the retry limits of this call
     * @return the number of matches
     */
    public int count(String subject, OnigMatchParam param) {
        return BulkScans.count(this, subject, param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #onig_search(String, int, int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the text
     * @param end the end of the text the engine sees, as a char index
     * @param start the char index where the search starts
     * @param range the char index where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}
     */
    public int onig_search(String str, int end, int start, int range, OnigRegion region, int option,
            OnigMatchParam param) {
        return onig_search_with_limits(str, end, start, range, region, option, param.retryLimitInMatch(),
                param.retryLimitInSearch());
    }

    /**
     * As {@link #onig_match(String, int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the text
     * @param end the end of the text the engine sees, as a char index
     * @param at the char index to match at
     * @param region receives the match; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_match(String, int, int, OnigRegion, int)}
     */
    public int onig_match(String str, int end, int at, OnigRegion region, int option, OnigMatchParam param) {
        return onig_match_with_limits(str, end, at, region, option, param.retryLimitInMatch(),
                param.retryLimitInSearch());
    }

    /**
     * As {@link #onig_search(String, int, int, int, OnigRegion, int)}, on a text kept on the native side:
     * many searches of one long text take it from the VM once, when the OnigString is made.
     *
     * @param str the text
     * @param end the end of the text the engine sees, as a char index
     * @param start the char index where the search starts
     * @param range the char index where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}
     * @throws IllegalStateException when {@code str} is closed
     */
    public int onig_search(OnigString str, int end, int start, int range, OnigRegion region, int option) {
        return onig_search_string(str, end, start, range, region, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #onig_search(OnigString, int, int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the text
     * @param end the end of the text the engine sees, as a char index
     * @param start the char index where the search starts
     * @param range the char index where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}
     */
    public int onig_search(OnigString str, int end, int start, int range, OnigRegion region, int option,
            OnigMatchParam param) {
        return onig_search_string(str, end, start, range, region, option, param.retryLimitInMatch(),
                param.retryLimitInSearch());
    }

    /**
     * As {@link #onig_match(String, int, int, OnigRegion, int)}, on a text kept on the native side.
     *
     * @param str the text
     * @param end the end of the text the engine sees, as a char index
     * @param at the char index to match at
     * @param region receives the match; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_match(String, int, int, OnigRegion, int)}
     * @throws IllegalStateException when {@code str} is closed
     */
    public int onig_match(OnigString str, int end, int at, OnigRegion region, int option) {
        return onig_match_string(str, end, at, region, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #onig_match(OnigString, int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the text
     * @param end the end of the text the engine sees, as a char index
     * @param at the char index to match at
     * @param region receives the match; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_match(String, int, int, OnigRegion, int)}
     */
    public int onig_match(OnigString str, int end, int at, OnigRegion region, int option, OnigMatchParam param) {
        return onig_match_string(str, end, at, region, option, param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    // Byte subjects (see BulkScans): UTF-8 at byte offsets; ill-formed UTF-8 is refused with
    // ONIGERR_INVALID_WIDE_CHAR_VALUE. A byte[] or a buffer is copied and checked on every call, an
    // OnigBytes once, when it is made.

    /**
     * As {@link #onig_search(String, int, int, int, OnigRegion, int)}, on the UTF-8 bytes
     * {@code str[0, end)} at byte offsets (the region's bounds too). The call searches a copy of
     * the bytes, checked as UTF-8, so that another thread writing them meanwhile changes the answer
     * at most to that of other bytes; {@link OnigBytes} saves the copy for repeated searches.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     * @throws IllegalStateException when the pattern was not made by {@link #compile}
     */
    public int onig_search(byte[] str, int end, int start, int range, OnigRegion region, int option) {
        return BulkScans.search(this, ByteText.of(str), end, start, range, region, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #onig_search(byte[], int, int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     */
    public int onig_search(byte[] str, int end, int start, int range, OnigRegion region, int option,
            OnigMatchParam param) {
        return BulkScans.search(this, ByteText.of(str), end, start, range, region, option,
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #onig_search(byte[], int, int, int, OnigRegion, int)}, on the buffer's bytes from
     * its position (offsets count from there). A mapped buffer is read as the copy is made: its
     * file must keep its length meanwhile, as for any read of the mapping; a file cut short by
     * another process makes the read fault (SIGBUS), which no library can prevent.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     * @throws IllegalStateException when the pattern was not made by {@link #compile}
     */
    public int onig_search(ByteBuffer str, int end, int start, int range, OnigRegion region, int option) {
        return BulkScans.search(this, ByteText.of(str, end), end, start, range, region, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #onig_search(ByteBuffer, int, int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     */
    public int onig_search(ByteBuffer str, int end, int start, int range, OnigRegion region, int option,
            OnigMatchParam param) {
        return BulkScans.search(this, ByteText.of(str, end), end, start, range, region, option,
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #onig_search(byte[], int, int, int, OnigRegion, int)}, on UTF-8 text kept on the
     * native side, searched in place: it was copied and checked once, when it was made.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     * @throws IllegalStateException when the pattern was not made by {@link #compile}
     * @throws IllegalStateException when {@code str} is closed
     */
    public int onig_search(OnigBytes str, int end, int start, int range, OnigRegion region, int option) {
        return BulkScans.search(this, ByteText.of(str), end, start, range, region, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #onig_search(OnigBytes, int, int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     */
    public int onig_search(OnigBytes str, int end, int start, int range, OnigRegion region, int option,
            OnigMatchParam param) {
        return BulkScans.search(this, ByteText.of(str), end, start, range, region, option,
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #onig_search(byte[], int, int, int, OnigRegion, int)}, with the bounds of every
     * group of the match written to {@code bounds} in the same call instead of to a region: group
     * {@code g}'s begin at {@code bounds[2 * g]} and its end at {@code bounds[2 * g + 1]}, for
     * {@code g} from 0 (the whole match) to {@link #onig_number_of_captures()}, as byte offsets, -1
     * for a group that took no part. A search that finds no match, or fails, leaves {@code bounds}
     * alone. One crossing into native code instead of the search and two region reads per group.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param bounds receives the bounds of the match: at least {@code 2 * (onig_number_of_captures() + 1)} ints
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     * @throws IllegalArgumentException when {@code bounds} is too short for the pattern's groups
     * @throws IllegalStateException when the pattern was not made by {@link #compile}
     */
    public int searchBounds(byte[] str, int end, int start, int range, int[] bounds, int option) {
        return BulkScans.searchBounds(this, ByteText.of(str), end, start, range, bounds, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #searchBounds(byte[], int, int, int, int[], int)}, with retry limits of this call's own.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param bounds receives the bounds of the match: at least {@code 2 * (onig_number_of_captures() + 1)} ints
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     */
    public int searchBounds(byte[] str, int end, int start, int range, int[] bounds, int option,
            OnigMatchParam param) {
        return BulkScans.searchBounds(this, ByteText.of(str), end, start, range, bounds, option,
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #searchBounds(byte[], int, int, int, int[], int)}, on the buffer's bytes from its
     * position (offsets count from there), read as {@link #onig_search(ByteBuffer, int, int, int, OnigRegion, int)} reads them.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param bounds receives the bounds of the match: at least {@code 2 * (onig_number_of_captures() + 1)} ints
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     */
    public int searchBounds(ByteBuffer str, int end, int start, int range, int[] bounds, int option) {
        return BulkScans.searchBounds(this, ByteText.of(str, end), end, start, range, bounds, option, NO_LIMITS,
                NO_LIMITS);
    }

    /**
     * As {@link #searchBounds(ByteBuffer, int, int, int, int[], int)}, with retry limits of this call's own.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param bounds receives the bounds of the match: at least {@code 2 * (onig_number_of_captures() + 1)} ints
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     */
    public int searchBounds(ByteBuffer str, int end, int start, int range, int[] bounds, int option,
            OnigMatchParam param) {
        return BulkScans.searchBounds(this, ByteText.of(str, end), end, start, range, bounds, option,
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #searchBounds(byte[], int, int, int, int[], int)}, on UTF-8 text kept on the native side.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param start the byte offset where the search starts
     * @param range the byte offset where the search stops trying (below {@code start}: a backward search)
     * @param bounds receives the bounds of the match: at least {@code 2 * (onig_number_of_captures() + 1)} ints
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_search(String, int, int, int, OnigRegion, int)}, in byte offsets
     * @throws IllegalStateException when {@code str} is closed
     */
    public int searchBounds(OnigBytes str, int end, int start, int range, int[] bounds, int option) {
        return BulkScans.searchBounds(this, ByteText.of(str), end, start, range, bounds, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #onig_match(String, int, int, OnigRegion, int)}, on UTF-8 bytes at byte offsets (a checked copy, as
     * {@link #onig_search(byte[], int, int, int, OnigRegion, int)}).
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param at the byte offset to match at
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_match(String, int, int, OnigRegion, int)}, in bytes
     */
    public int onig_match(byte[] str, int end, int at, OnigRegion region, int option) {
        return BulkScans.match(this, ByteText.of(str), end, at, region, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #onig_match(byte[], int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param at the byte offset to match at
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_match(String, int, int, OnigRegion, int)}, in bytes
     */
    public int onig_match(byte[] str, int end, int at, OnigRegion region, int option, OnigMatchParam param) {
        return BulkScans.match(this, ByteText.of(str), end, at, region, option,
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #onig_match(byte[], int, int, OnigRegion, int)}, on the buffer's bytes from its position.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param at the byte offset to match at
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_match(String, int, int, OnigRegion, int)}, in bytes
     */
    public int onig_match(ByteBuffer str, int end, int at, OnigRegion region, int option) {
        return BulkScans.match(this, ByteText.of(str, end), end, at, region, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #onig_match(ByteBuffer, int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param at the byte offset to match at
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_match(String, int, int, OnigRegion, int)}, in bytes
     */
    public int onig_match(ByteBuffer str, int end, int at, OnigRegion region, int option, OnigMatchParam param) {
        return BulkScans.match(this, ByteText.of(str, end), end, at, region, option,
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #onig_match(byte[], int, int, OnigRegion, int)}, on UTF-8 text kept on the native side.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param at the byte offset to match at
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @return as {@link #onig_match(String, int, int, OnigRegion, int)}, in bytes
     */
    public int onig_match(OnigBytes str, int end, int at, OnigRegion region, int option) {
        return BulkScans.match(this, ByteText.of(str), end, at, region, option, NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #onig_match(OnigBytes, int, int, OnigRegion, int)}, with retry limits of this call's own.
     *
     * @param str the UTF-8 text
     * @param end the end of the text the engine sees, as a byte offset
     * @param at the byte offset to match at
     * @param region receives the match, at byte offsets; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param param the retry limits of this call
     * @return as {@link #onig_match(String, int, int, OnigRegion, int)}, in bytes
     */
    public int onig_match(OnigBytes str, int end, int at, OnigRegion region, int option, OnigMatchParam param) {
        return BulkScans.match(this, ByteText.of(str), end, at, region, option,
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #findAll(String)}, on UTF-8 bytes, with byte offsets (a checked copy, as
     * {@link #onig_search(byte[], int, int, int, OnigRegion, int)}).
     *
     * @param bytes the UTF-8 text
     * @return the matches, in order
     */
    public List<OnigByteMatch> findAll(byte[] bytes) {
        return BulkScans.findAll(this, ByteText.of(bytes), NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #findAll(byte[])}, with retry limits of this call's own.
     *
     * @param bytes the UTF-8 text
     * @param param the retry limits of this call
     * @return the matches, in order
     */
    public List<OnigByteMatch> findAll(byte[] bytes, OnigMatchParam param) {
        return BulkScans.findAll(this, ByteText.of(bytes),
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #count(String)}, on UTF-8 bytes.
     *
     * @param bytes the UTF-8 text
     * @return the number of matches
     */
    public int count(byte[] bytes) {
        return BulkScans.count(this, ByteText.of(bytes), NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #count(byte[])}, with retry limits of this call's own.
     *
     * @param bytes the UTF-8 text
     * @param param the retry limits of this call
     * @return the number of matches
     */
    public int count(byte[] bytes, OnigMatchParam param) {
        return BulkScans.count(this, ByteText.of(bytes),
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #findAll(byte[])}, on the buffer's remaining bytes, offsets from its position.
     *
     * @param bytes the UTF-8 text
     * @return the matches, in order
     */
    public List<OnigByteMatch> findAll(ByteBuffer bytes) {
        return BulkScans.findAll(this, ByteText.of(bytes, bytes.remaining()), NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #findAll(ByteBuffer)}, with retry limits of this call's own.
     *
     * @param bytes the UTF-8 text
     * @param param the retry limits of this call
     * @return the matches, in order
     */
    public List<OnigByteMatch> findAll(ByteBuffer bytes, OnigMatchParam param) {
        return BulkScans.findAll(this, ByteText.of(bytes, bytes.remaining()),
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #count(byte[])}, on the buffer's remaining bytes.
     *
     * @param bytes the UTF-8 text
     * @return the number of matches
     */
    public int count(ByteBuffer bytes) {
        return BulkScans.count(this, ByteText.of(bytes, bytes.remaining()), NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #count(ByteBuffer)}, with retry limits of this call's own.
     *
     * @param bytes the UTF-8 text
     * @param param the retry limits of this call
     * @return the number of matches
     */
    public int count(ByteBuffer bytes, OnigMatchParam param) {
        return BulkScans.count(this, ByteText.of(bytes, bytes.remaining()),
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #findAll(byte[])}, on UTF-8 text kept on the native side.
     *
     * @param bytes the UTF-8 text
     * @return the matches, in order
     */
    public List<OnigByteMatch> findAll(OnigBytes bytes) {
        return BulkScans.findAll(this, ByteText.of(bytes), NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #findAll(OnigBytes)}, with retry limits of this call's own.
     *
     * @param bytes the UTF-8 text
     * @param param the retry limits of this call
     * @return the matches, in order
     */
    public List<OnigByteMatch> findAll(OnigBytes bytes, OnigMatchParam param) {
        return BulkScans.findAll(this, ByteText.of(bytes),
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /**
     * As {@link #count(byte[])}, on UTF-8 text kept on the native side.
     *
     * @param bytes the UTF-8 text
     * @return the number of matches
     */
    public int count(OnigBytes bytes) {
        return BulkScans.count(this, ByteText.of(bytes), NO_LIMITS, NO_LIMITS);
    }

    /**
     * As {@link #count(OnigBytes)}, with retry limits of this call's own.
     *
     * @param bytes the UTF-8 text
     * @param param the retry limits of this call
     * @return the number of matches
     */
    public int count(OnigBytes bytes, OnigMatchParam param) {
        return BulkScans.count(this, ByteText.of(bytes),
                param.retryLimitInMatch(), param.retryLimitInSearch());
    }

    /** The exception for an engine error code that a search, scan or split returned. */
    static OnigException engineError(int code) {
        return new OnigException(code, onig_error_code_to_str(code, null));
    }

    /** Called by native code once the compiled pattern has been replaced or released. */
    private synchronized void dropBulkState() {
        BulkState state = bulk;
        bulk = null;
        if (state != null) {
            state.dropTwin();
        }
    }

    /** The state of {@link BulkScans} for this pattern; called with this object's monitor held. */
    BulkState bulkState() {
        BulkState state = bulk;
        if (state == null) {
            state = new BulkState(null, null, 0, null);
            bulk = state;
        }
        return state;
    }

    /**
     * Searches the whole of {@code subject} and remembers the match for {@link #group(int)}. The
     * search and the state it leaves are under this object's monitor, so that calls from several
     * threads do not tear the state; but the last match is this object's, not a thread's.
     *
     * @param subject the text to search
     * @return the char index where the first match starts, or -1 when there is none
     * @throws OnigException when the engine reports an error (for instance a retry limit)
     * @deprecated the last match is shared by every thread using this pattern; use
     *             {@link OnigPattern#matcher(CharSequence)} and {@link OnigMatcher#find()}, whose
     *             state is the matcher's
     */
    @Deprecated
    public synchronized int search(String subject) {
        return lastMatch.search(this, subject);
    }

    /**
     * @param n the group number, 0 for the whole match
     * @return group {@code n} of the last successful {@link #search(String)}, or null when that group
     *         took no part in the match
     * @throws IllegalStateException when the last search found nothing
     * @throws IndexOutOfBoundsException when the pattern has no group {@code n}
     * @deprecated reads the last match of any thread; use {@link OnigMatcher#group(int)}
     */
    @Deprecated
    public synchronized String group(int n) {
        return lastMatch.group(n);
    }

    /**
     * @return the region of the last {@link #search(String)}, or null before the first one; the next
     *         search, by any thread, writes into it
     * @deprecated the region is shared by every thread using this pattern; use
     *             {@link OnigMatcher#toMatchResult()}
     */
    @Deprecated
    public synchronized OnigRegion lastRegion() {
        return lastMatch.region();
    }

    /**
     * Splits {@code subject} at the matches of this pattern.
     *
     * @param limit at most {@code limit} cuts when positive; every match cuts when 0 or negative
     * @return the pieces, in order
     * @param subject the text to search
     */
    public List<String> split(String subject, int limit) {
        return BulkScans.split(this, subject, limit);
    }

    /**
     * As {@link #split(String, int)}, on a text kept on the native side.
     *
     * @param subject the text to split
     * @param limit at most {@code limit} cuts when positive; every match cuts when 0 or negative
     * @return the pieces, in order
     */
    public List<String> split(OnigString subject, int limit) {
        return BulkScans.split(this, subject, limit);
    }

    /**
     * Looks up the groups that carry a name; several groups may share one.
     *
     * @param name a group name
     * @return the numbers of the groups named {@code name}; empty when the name is not defined
     */
    public int[] groupNumbers(String name) {
        Objects.requireNonNull(name, "name");
        return onig_name_to_group_numbers(name);
    }

    /**
     * Sets the listener that receives the engine's warnings and, when it is not null, installs both
     * warning hooks. With no listener the warnings are dropped.
     *
     * @param listener the listener, or null
     */
    public static void setWarningListener(WarningListener listener) {
        warningListener = listener;
        if (listener != null) {
            onig_set_warn_func();
            onig_set_verb_warn_func();
        }
    }

    /**
     * The listener of the whole process that {@link #setWarningListener} last set.
     *
     * @return the current warning listener, or null
     */
    public static WarningListener getWarningListener() {
        return warningListener;
    }

    // Called by native code, by name, for each engine warning.
    private static void fireWarning(String message) {
        deliverWarning(message, false);
    }

    private static void fireWarningVerbose(String message) {
        deliverWarning(message, true);
    }

    private static void deliverWarning(String message, boolean verbose) {
        WarningListener listener = warningListener;
        if (listener != null) {
            listener.warning(message, verbose);
        }
    }

    // Binding core

    /**
     * Tells which byte order of UTF-16 the natives hand the engine their text in.
     *
     * @return true when text reaches the engine as little-endian UTF-16 (false on big-endian machines)
     */
    public static native boolean useUnicodeLittleUnmarked();

    /**
     * The version of the Oniguruma engine the natives run on.
     *
     * @return the engine's version, e.g. "6.9.8"
     */
    public static native String onig_version();

    // Compilation

    /**
     * Compiles {@code pattern} into this object.
     *
     * @param message null, or an array whose element 0 receives the engine's message on failure
     * @return 0 on success, else the engine's negative error code
     * @throws NullPointerException when {@code pattern} or {@code syntax} is null
     * @param pattern the pattern
     * @param option {@code ONIG_OPTION_*} compile options, or-ed
     * @param syntax the syntax to read it with
     */
    public native int onig_new(String pattern, int option, OnigSyntaxType syntax, String[] message);

    /**
     * As {@link #onig_new} with explicit case-fold flags.
     *
     * @param pattern the pattern
     * @param option {@code ONIG_OPTION_*} compile options, or-ed
     * @param syntax the syntax to read it with
     * @param caseFoldFlag {@code ONIGENC_CASE_FOLD_*} flags
     * @param message null, or an array whose element 0 receives the engine's message on failure
     * @return 0 on success, else the engine's negative error code
     */
    public native int onig_new_deluxe(String pattern, int option, OnigSyntaxType syntax, int caseFoldFlag,
            String[] message);

    /** Releases the compiled pattern; later calls that need it raise {@link IllegalStateException}. */
    public native void onig_free();

    /**
     * Looks up the engine's message for an error code.
     *
     * @param code an engine error code
     * @param param the text of the message's parameter (a group name, say), or null
     * @return the engine's message for {@code code}; {@code param} fills the message's parameter
     */
    public static native String onig_error_code_to_str(int code, String param);

    // Search and match

    /**
     * Searches {@code str[0, end)} for a match starting between {@code start} and {@code range}
     * (backward when {@code range < start}).
     *
     * @return the char index of the match start, -1 for no match, or the engine's negative error
     *         code (for instance {@link #ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER} when a retry limit is hit)
     * @throws ArrayIndexOutOfBoundsException unless 0 ≤ end ≤ str.length(), 0 ≤ start ≤ end and
     *         0 ≤ range ≤ end
     * @param str the text
     * @param end the end of the text the engine sees, as a char index
     * @param start the char index where the search starts
     * @param range the char index where the search stops trying (below {@code start}: a backward search)
     * @param region receives the match; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     */
    public native int onig_search(String str, int end, int start, int range, OnigRegion region, int option);

    /**
     * Matches at {@code at} in {@code str[0, end)}.
     *
     * @return the match length in chars, -1 for no match, or the engine's negative error code (for
     *         instance {@link #ONIGERR_RETRY_LIMIT_IN_MATCH_OVER} when a retry limit is hit)
     * @param str the text
     * @param end the end of the text the engine sees, as a char index
     * @param at the char index to match at
     * @param region receives the match; may be null
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     */
    public native int onig_match(String str, int end, int at, OnigRegion region, int option);

    private native int onig_search_with_limits(String str, int end, int start, int range, OnigRegion region,
            int option, long retryLimitInMatch, long retryLimitInSearch);

    private native int onig_match_with_limits(String str, int end, int at, OnigRegion region, int option,
            long retryLimitInMatch, long retryLimitInSearch);

    private native int onig_search_string(OnigString str, int end, int start, int range, OnigRegion region,
            int option, long retryLimitInMatch, long retryLimitInSearch);

    private native int onig_match_string(OnigString str, int end, int at, OnigRegion region, int option,
            long retryLimitInMatch, long retryLimitInSearch);

    // Split

    /**
     * Appends the pieces of {@code str} between matches to {@code pieces}; see {@link #split}.
     *
     * @param str the text
     * @param limit as {@link #split}'s
     * @param option {@code ONIG_OPTION_*} search options, or-ed
     * @param pieces receives the pieces
     * @return the number of pieces, or the engine's negative error code
     */
    public native int onig_split(String str, int limit, int option, Collection<? super String> pieces);

    // Named groups and queries

    /**
     * Calls {@code callback} for each group name of the pattern.
     *
     * @param callback receives each name and its group numbers
     * @return 0, or the first non-zero value the callback returned
     */
    public native int onig_foreach_name(Callback callback);

    /**
     * Looks up the groups that carry a name in the engine's table of names.
     *
     * @param name a group name
     * @return the numbers of the groups named {@code name}; empty when the name is not defined
     */
    public native int[] onig_name_to_group_numbers(String name);

    /**
     * Chooses the group a name stands for in a match: the one a back-reference to the name uses.
     *
     * @param name a group name
     * @param region the region of a match, or null
     * @return the group a back-reference to {@code name} uses in that match (the last of the
     *         named groups that took part), or the engine's negative error code
     */
    public native int onig_name_to_backref_number(String name, OnigRegion region);

    /**
     * Counts the distinct group names of the pattern; a name that several groups share counts once.
     *
     * @return the number of group names of the pattern
     */
    public native int onig_number_of_names();

    /**
     * Counts the pattern's capture groups, which is the highest group number a match reports.
     *
     * @return the number of capture groups, not counting group 0
     */
    public native int onig_number_of_captures();

    /**
     * Counts the groups whose captures the engine records in a history tree, {@code (?@...)} under a syntax
     * that allows it.
     *
     * @return the number of groups whose capture history is recorded
     */
    public native int onig_number_of_capture_histories();

    /**
     * The {@code ONIG_OPTION_*} options of the pattern: those it was compiled with and those its syntax turns
     * on.
     *
     * @return the options the pattern was compiled with
     */
    public native int onig_get_options();

    /**
     * How the pattern's case-insensitive parts fold case, as {@code ONIGENC_CASE_FOLD_*} bits fixed at
     * compile time.
     *
     * @return the case-fold flag the pattern was compiled with
     */
    public native int onig_get_case_fold_flag();

    /**
     * Whether plain groups {@code (...)} capture: not under {@link #ONIG_OPTION_DONT_CAPTURE_GROUP}, nor
     * beside named groups under a syntax in which only named groups capture (Ruby's, for one) unless
     * {@link #ONIG_OPTION_CAPTURE_GROUP} is on.
     *
     * @return true when plain groups capture in this pattern
     */
    public native boolean onig_noname_group_capture_is_active();

    // Engine-wide settings and warning hooks

    /**
     * Installs the engine's warning hook, which passes warnings to the listener of
     * {@link #setWarningListener}.
     *
     * @return true once installed
     */
    public static native boolean onig_set_warn_func();

    /**
     * Installs the engine's verbose warning hook.
     *
     * @return true once installed
     */
    public static native boolean onig_set_verb_warn_func();

    /** Removes the engine's warning hook; warnings are dropped. */
    public static native void onig_clear_warn_func();

    /** Removes the engine's verbose warning hook. */
    public static native void onig_clear_verb_warn_func();

    /**
     * Sets the process-wide limit of the match stack size.
     *
     * @param size the limit, 0 for none
     * @return 0
     */
    public static native int onig_set_match_stack_limit_size(int size);

    /**
     * The limit on the engine's backtracking stack that {@link #onig_set_match_stack_limit_size(int)} sets
     * for every thread.
     *
     * @return the process-wide limit of the match stack size, 0 for none
     */
    public static native int onig_get_match_stack_limit_size();

    /**
     * Sets the process-wide default case-fold flag.
     *
     * @param flag {@code ONIGENC_CASE_FOLD_*} flags
     * @return 0
     */
    public static native int onig_set_default_case_fold_flag(int flag);

    /**
     * The {@code ONIGENC_CASE_FOLD_*} bits that patterns compiled from now on fold case with.
     *
     * @return the process-wide default case-fold flag
     */
    public static native int onig_get_default_case_fold_flag();

    /**
     * Sets the process-wide limit of backtracking retries within one match attempt. The engine's
     * default is 10,000,000; 0 allows no retry at all.
     * A search or match that exceeds it returns {@link #ONIGERR_RETRY_LIMIT_IN_MATCH_OVER}.
     * @param limit the limit; 0 allows no retry
     * @return 0
     */
    public static native int onig_set_retry_limit_in_match(long limit);

    /**
     * The limit that {@link #onig_set_retry_limit_in_match(long)} sets for every thread, in force for each
     * call given no {@link OnigMatchParam}.
     *
     * @return the process-wide retry limit of one match attempt
     */
    public static native long onig_get_retry_limit_in_match();

    /**
     * Sets the process-wide limit of retries over a whole search (0: none). A search that exceeds it
     * returns {@link #ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER}. The library sets 100,000,000 at load
     * (about half a second of backtracking), which stops catastrophic patterns such as
     * {@code (?:a|a){1,22}b} while real work needs far fewer retries between two matches; a single
     * search that looks through more than about 100 million characters without a match, with a
     * pattern the engine cannot skip ahead on, needs a higher limit, given per call with
     * {@link OnigMatchParam} or here. Limits per call keep one thread's choice from being every thread's.
     *
     * @param limit the limit; 0 for none
     * @return 0
     */
    public static native int onig_set_retry_limit_in_search(long limit);

    /**
     * The limit that {@link #onig_set_retry_limit_in_search(long)} sets for every thread, in force for each
     * call given no {@link OnigMatchParam}.
     *
     * @return the process-wide retry limit of a whole search, 0 for none
     */
    public static native long onig_get_retry_limit_in_search();

    /**
     * Sets the process-wide nesting limit of the pattern parser; deeper patterns fail to compile with
     * {@link #ONIGERR_PARSE_DEPTH_LIMIT_OVER}. The library sets a limit at load that is safe on small
     * thread stacks; raising it lets deeply nested patterns exhaust the compiling thread's stack.
     *
     * @param depth the nesting limit
     * @return 0
     */
    public static native int onig_set_parse_depth_limit(int depth);

    /**
     * The nesting limit patterns compile under, set by the library at load or by
     * {@link #onig_set_parse_depth_limit(int)}.
     *
     * @return the process-wide nesting limit of the pattern parser
     */
    public static native int onig_get_parse_depth_limit();

    // Bulk scans (see findAll, count, split)

    /** A retry limit argument that leaves the engine-wide limit in force. */
    static final long NO_LIMITS = -1;

    native int[] onig_scan_all(String str, int start, int end, int option, OnigRegex utf8, long retryLimitInMatch,
            long retryLimitInSearch);

    native int onig_scan_count(String str, int start, int end, int option, OnigRegex utf8, long retryLimitInMatch,
            long retryLimitInSearch);

    /**
     * As onig_scan_all for at most {@code maxMatches} matches from {@code start}: each match's bounds
     * followed by the char index where the search after it starts, or -1 when none can.
     */
    native int[] onig_scan_batch(String str, int start, int end, int option, OnigRegex utf8, int maxMatches);

    /** As {@link #onig_scan_batch} on a text held natively. */
    native int[] onig_scan_batch_string(OnigString str, int start, int end, int option, OnigRegex utf8, int maxMatches);

    native int[] onig_scan_all_string(OnigString str, int start, int end, int option, OnigRegex utf8,
            long retryLimitInMatch, long retryLimitInSearch);

    native int onig_scan_count_string(OnigString str, int start, int end, int option, OnigRegex utf8,
            long retryLimitInMatch, long retryLimitInSearch);

    native int[] onig_split_cuts(String str, int limit, int option, OnigRegex utf8);

    native int[] onig_split_cuts_string(OnigString str, int limit, int option, OnigRegex utf8);

    native int onig_search_bytes(OnigRegex utf8, byte[] array, ByteBuffer buffer, OnigBytes held,
            int offset, int end,
            int start, int range, OnigRegion region, int option, long retryLimitInMatch, long retryLimitInSearch);

    native int onig_search_bytes_bounds(OnigRegex utf8, byte[] array, ByteBuffer buffer, OnigBytes held,
            int offset, int end, int start, int range, int[] bounds, int option, long retryLimitInMatch,
            long retryLimitInSearch);

    native int onig_match_bytes(OnigRegex utf8, byte[] array, ByteBuffer buffer, OnigBytes held,
            int offset, int end, int at,
            OnigRegion region, int option, long retryLimitInMatch, long retryLimitInSearch);

    native int[] onig_scan_all_bytes(OnigRegex utf8, byte[] array, ByteBuffer buffer, OnigBytes held,
            int offset, int length,
            int option, long retryLimitInMatch, long retryLimitInSearch);

    native int onig_scan_count_bytes(OnigRegex utf8, byte[] array, ByteBuffer buffer, OnigBytes held,
            int offset,
            int length, int option, long retryLimitInMatch, long retryLimitInSearch);

    native int onig_new_utf8_twin(OnigRegex primary, String pattern, int option, OnigSyntaxType syntax);

    /** Compiles {@code pattern} for UTF-8 text, as a scanner searches it. */
    native int onig_new_utf8(String pattern, int option, OnigSyntaxType syntax, String[] message);

    // Regions

    /**
     * Allocates an empty region record, as {@link OnigRegion#OnigRegion()} does for the object it makes.
     *
     * @return the handle of a new region record; prefer {@code new OnigRegion()}
     */
    public static native long onig_region_new();

    // Built-in syntaxes (raw handles; see OnigSyntaxType for objects)

    /**
     * The syntax that is the engine-wide default at this moment; {@link OnigSyntaxType#defaultSyntax()} gives
     * it as an object.
     *
     * @return the handle of the engine's current default syntax
     */
    public static native long ONIG_SYNTAX_DEFAULT();

    /**
     * The engine's built-in syntax in which the pattern is a literal, as a raw handle fixed for the life of
     * the process.
     *
     * @return the handle of the engine's built-in syntax ASIS; see {@link OnigSyntaxType#ASIS}
     */
    public static native long ONIG_SYNTAX_ASIS();

    /**
     * The engine's built-in syntax of POSIX basic regular expressions, as a raw handle fixed for the life of
     * the process.
     *
     * @return the handle of the engine's built-in syntax POSIX_BASIC; see {@link OnigSyntaxType#POSIX_BASIC}
     */
    public static native long ONIG_SYNTAX_POSIX_BASIC();

    /**
     * The engine's built-in syntax of POSIX extended regular expressions, as a raw handle fixed for the life
     * of the process.
     *
     * @return the handle of the engine's built-in syntax POSIX_EXTENDED; see {@link OnigSyntaxType#POSIX_EXTENDED}
     */
    public static native long ONIG_SYNTAX_POSIX_EXTENDED();

    /**
     * The engine's built-in syntax of Emacs, as a raw handle fixed for the life of the process.
     *
     * @return the handle of the engine's built-in syntax EMACS; see {@link OnigSyntaxType#EMACS}
     */
    public static native long ONIG_SYNTAX_EMACS();

    /**
     * The engine's built-in syntax of grep, as a raw handle fixed for the life of the process.
     *
     * @return the handle of the engine's built-in syntax GREP; see {@link OnigSyntaxType#GREP}
     */
    public static native long ONIG_SYNTAX_GREP();

    /**
     * The engine's built-in syntax of GNU regex, as a raw handle fixed for the life of the process.
     *
     * @return the handle of the engine's built-in syntax GNU_REGEX; see {@link OnigSyntaxType#GNU_REGEX}
     */
    public static native long ONIG_SYNTAX_GNU_REGEX();

    /**
     * The engine's built-in syntax of Java, as the engine has it, as a raw handle fixed for the life of the
     * process.
     *
     * @return the handle of the engine's built-in syntax JAVA; see {@link OnigSyntaxType#JAVA}
     */
    public static native long ONIG_SYNTAX_JAVA();

    /**
     * The engine's built-in syntax of Perl, as a raw handle fixed for the life of the process.
     *
     * @return the handle of the engine's built-in syntax PERL; see {@link OnigSyntaxType#PERL}
     */
    public static native long ONIG_SYNTAX_PERL();

    /**
     * The engine's built-in syntax of Perl with named groups, as a raw handle fixed for the life of the
     * process.
     *
     * @return the handle of the engine's built-in syntax PERL_NG; see {@link OnigSyntaxType#PERL_NG}
     */
    public static native long ONIG_SYNTAX_PERL_NG();

    /**
     * The engine's built-in syntax of Ruby, as a raw handle fixed for the life of the process.
     *
     * @return the handle of the engine's built-in syntax RUBY; see {@link OnigSyntaxType#RUBY}
     */
    public static native long ONIG_SYNTAX_RUBY();

    /**
     * The engine's own built-in syntax, Ruby's with more, as a raw handle fixed for the life of the process.
     *
     * @return the handle of the engine's built-in syntax ONIGURUMA; see {@link OnigSyntaxType#ONIGURUMA}
     */
    public static native long ONIG_SYNTAX_ONIGURUMA();
}
