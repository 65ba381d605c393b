package vexmar;

import java.util.Objects;

/**
 * A scanner's subject that is reset to each new line, as a tokenizer goes through a text line by
 * line: one native object for its whole life, whose buffers every {@link #reset(CharSequence)}
 * reuses. An {@link OnigString} per line pays for a Java object, a cleaner's registration and native
 * allocations on every line, which on short lines costs more than the scanner's searches.
 *
 * <p>Only {@link OnigScanner#findNextMatch(OnigLine, int)} searches it. A scanner's memory of where
 * its patterns matched belongs to one line: after a reset, the new line is searched anew.
 *
 * <p>Thread-safety: searches of one line may run on several threads at once. A reset while another
 * thread searches or resets the same OnigLine does not wait: one of the two calls raises
 * {@link IllegalStateException}, and every answer given is the answer for the line it was asked
 * about. The line holds native memory until {@link #close()}; one dropped without closing is freed
 * by a cleaner after it is collected. A closed one raises {@link IllegalStateException}.
 */
public final class OnigLine extends OnigHandle implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    /**
     * The text of the last reset, for length() and toString(). Not volatile: a String is safely
     * published, and another thread's reset is seen as soon as the search that ran after it.
     */
    private String text = "";

    /** An empty line, to be {@linkplain #reset(CharSequence) reset} to each line in turn. */
    public OnigLine() {
        super(KIND_LINE, createAfterCheck());
    }

    /**
     * A line holding {@code text}.
     *
     * @param text the first line
     * @throws IllegalArgumentException when the text is longer than a scanner can search
     */
    public OnigLine(CharSequence text) {
        this();
        reset(text);
    }

    private static long createAfterCheck() {
        collectIfNativeMemoryGrew();
        return create();
    }

    /**
     * Makes {@code text} the line, in the native buffers of the last one (grown when it is longer).
     *
     * @param text the new line
     * @return this line
     * @throws IllegalArgumentException when the text is longer than a scanner can search
     * @throws IllegalStateException when the line is closed, or another thread searches or resets it
     */
    public OnigLine reset(CharSequence text) {
        String s = Objects.requireNonNull(text, "text").toString();
        assign(s);
        this.text = s;
        return this;
    }

    /**
     * The length of the line in UTF-16 chars, the unit of every index into it.
     *
     * @return the number of chars of the line
     */
    public int length() {
        return text.length();
    }

    /** True when the line holds the very String {@code s} (a String never changes, so its text too). */
    boolean holds(String s) {
        return text == s;
    }

    /** @return the text of the line */
    @Override
    public String toString() {
        return text;
    }

    /** Frees the native buffers; does nothing when already closed. */
    @Override
    public void close() {
        release();
        closed();
    }

    private static native long create();

    private native void assign(String text);

    private native void release();
}
