package vexmar;

import java.util.Map;
import java.util.Objects;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Several patterns asked together, as TextMate tokenizers ask them: which of them matches first
 * from a position, in one native call. The patterns are compiled for UTF-8, as TextMate grammars
 * are written for the engine on UTF-8 (where {@code \xHH} names a byte), and searched on the
 * subject's UTF-8 form; indices in and out are char indices of the subject.
 *
 * <p>A scanner remembers, for the last subject it was asked about, where each pattern matched: a
 * later call on the same subject from a position at or before that match (a tokenizer's next
 * token) answers from it instead of searching that pattern again, except for patterns holding
 * {@code \G}, whose match depends on where the search starts. The memory is the subject's identity
 * (an {@link OnigString}, each line an {@link OnigLine} is reset to, or the very String), so a
 * changed text is always searched anew.
 *
 * <p>Unless a pattern holds {@code \K}, a scanner can also answer in one search of all its
 * patterns together, trying each position for every pattern before the next. Which way is faster
 * depends on the grammar and the text, so the scanner times both on its own calls now and then and
 * keeps to the faster; both give the same answers.
 *
 * <p>Thread-safety: a scanner may be shared by threads. One thread at a time uses its memory of
 * the last subject; a call made while another thread uses it searches every pattern afresh, with
 * the same answer. The scanner holds native memory until {@link #close()}; one dropped without
 * closing is freed by a cleaner after it is collected.
 */
public final class OnigScanner extends OnigHandle implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    /** The subject last given as a String, kept for the next call with the same String. */
    private final AtomicReference<OnigLine> lastSubject = new AtomicReference<>();

    /** Room for the longest answer: a pattern index, then two ints per group of the pattern with most. */
    private final int answerLength;

    /**
     * Compiles {@code patterns} as VS Code's tokenizer does: with {@link OnigSyntaxType#ONIGURUMA}
     * syntax and {@link OnigRegex#ONIG_OPTION_CAPTURE_GROUP}.
     *
     * @param patterns the patterns, tried in order at each position
     */
    public OnigScanner(String[] patterns) {
        this(patterns, OnigRegex.ONIG_OPTION_CAPTURE_GROUP, OnigSyntaxType.ONIGURUMA);
    }

    /**
     * Compiles {@code patterns} with {@code options} and {@code syntax}.
     *
     * @param patterns the patterns, tried in order at each position
     * @param options {@code ONIG_OPTION_*} compile options, or-ed
     * @param syntax the syntax to read them with
     * @throws OnigException naming the first pattern the engine refuses
     * @throws NullPointerException when an argument or a pattern is null
     */
    public OnigScanner(String[] patterns, int options, OnigSyntaxType syntax) {
        this(build(patterns, options, syntax));
    }

    private OnigScanner(Built built) {
        super(KIND_SCANNER, built.handle);
        answerLength = built.answerLength;
    }

    /** A native scanner, and the room its answers need. */
    private static final class Built {
        final long handle;
        final int answerLength;

        Built(long handle, int answerLength) {
            this.handle = handle;
            this.answerLength = answerLength;
        }
    }

    private static Built build(String[] patterns, int options, OnigSyntaxType syntax) {
        Objects.requireNonNull(patterns, "patterns");
        Objects.requireNonNull(syntax, "syntax");
        collectIfNativeMemoryGrew();
        OnigRegex[] compiled = new OnigRegex[patterns.length];
        byte[] kinds = new byte[patterns.length];
        Map<Integer, Boolean> escapes = PatternReader.escapeCache();
        int mostGroups = 0;
        try {
            for (int i = 0; i < patterns.length; i++) {
                String pattern = Objects.requireNonNull(patterns[i], "pattern");
                compiled[i] = new OnigRegex();
                String[] message = new String[1];
                int rc = compiled[i].onig_new_utf8(pattern, options, syntax, message);
                if (rc != OnigRegex.ONIG_NORMAL) {
                    throw OnigException.forPattern(rc, "pattern " + i + ": " + message[0], pattern);
                }
                kinds[i] = kindOf(pattern, options, syntax, escapes);
                mostGroups = Math.max(mostGroups, compiled[i].onig_number_of_captures());
            }
            int answerLength = 1 + Math.multiplyExact(2, Math.addExact(mostGroups, 1));
            return new Built(create(compiled, kinds), answerLength);
        } finally {
            // The scanner has taken the compiled patterns; this frees what a failure left.
            for (OnigRegex regex : compiled) {
                if (regex != null) {
                    regex.close();
                }
            }
        }
    }

    /**
     * The pattern whose match begins first at or after {@code position} (ties: the lowest index),
     * with {@code \G} anchored at {@code position}.
     *
     * @param subject the text to search
     * @param position the char index to search from
     * @return the match, or null when no pattern matches
     * @throws IndexOutOfBoundsException unless 0 ≤ position ≤ subject.length()
     * @throws OnigException when the engine reports an error (for instance a retry limit)
     * @throws IllegalStateException when the scanner or the subject is closed
     */
    public OnigScannerMatch findNextMatch(OnigString subject, int position) {
        int[] found = new int[answerLength];
        return answer(found, findNext(subject, position, found));
    }

    /**
     * As {@link #findNextMatch(OnigString, int)}, on the line an {@link OnigLine} was last reset to.
     *
     * @param subject the line to search
     * @param position the char index to search from
     * @return the match, or null when no pattern matches
     * @throws IndexOutOfBoundsException unless 0 ≤ position ≤ the line's length
     * @throws OnigException when the engine reports an error (for instance a retry limit)
     * @throws IllegalStateException when the scanner or the line is closed, or another thread resets
     *     the line
     */
    public OnigScannerMatch findNextMatch(OnigLine subject, int position) {
        int[] found = new int[answerLength];
        return answer(found, findNextInLine(subject, position, found));
    }

    /**
     * As {@link #findNextMatch(OnigString, int)}; the String's native copy is kept for the next call
     * with the same String, in buffers that a call with another String reuses.
     *
     * @param subject the text to search
     * @param position the char index to search from
     * @return the match, or null when no pattern matches
     */
    public OnigScannerMatch findNextMatch(String subject, int position) {
        Objects.requireNonNull(subject, "subject");
        OnigLine kept = lastSubject.getAndSet(null);
        if (kept == null) {
            kept = new OnigLine();
        }
        try {
            // Only this call holds the line now, so no other thread searches or resets it.
            if (!kept.holds(subject)) {
                kept.reset(subject);
            }
            return findNextMatch(kept, position);
        } finally {
            // Another thread's subject may have taken the place meanwhile, or the scanner closed.
            if (!isValid() || !lastSubject.compareAndSet(null, kept)) {
                kept.close();
            }
        }
    }

    /** The match the native wrote into {@code found}, of {@code length} ints (0: none; below 0: the engine's error). */
    private static OnigScannerMatch answer(int[] found, int length) {
        if (length == 0) {
            return null;
        }
        if (length < 0) {
            throw OnigRegex.engineError(length);
        }
        return new OnigScannerMatch(found, length);
    }

    /** Frees the patterns; does nothing when already closed. */
    @Override
    public void close() {
        release();
        OnigLine kept = lastSubject.getAndSet(null);
        if (kept != null) {
            kept.close();
        }
        closed();
    }

    /** The kinds' bits: the pattern holds \G, \K. */
    static final byte HOLDS_G = 1;
    static final byte HOLDS_K = 2;

    /**
     * What the native side must know of a pattern, read as the engine reads it under the syntax
     * (its escape character included). A pattern holding {@code \G} matches depending on where the
     * search starts, so its last answer is never reused. The engine's regex sets answer in the
     * scanner's order as long as a match begins where the engine finds it, which {@code \K} would
     * change.
     */
    private static byte kindOf(String pattern, int options, OnigSyntaxType syntax, Map<Integer, Boolean> escapes) {
        return PatternReader.scannerKind(pattern, options, syntax, escapes);
    }

    private static native long create(OnigRegex[] patterns, byte[] kinds);

    private native int findNext(OnigString subject, int position, int[] found);

    private native int findNextInLine(OnigLine subject, int position, int[] found);

    private native void release();
}
