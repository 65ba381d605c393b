package vexmar;

import java.util.Objects;

/**
 * A text kept on the native side for many calls: made once from a String, it is searched, matched
 * and scanned without crossing from the VM again, which a loop of searches over one long text or a
 * tokenizer asking many scanners about one line would otherwise pay on every call. It holds the
 * text's UTF-16 units from the start and its UTF-8 form with an offset map once a scanner needs it.
 *
 * <p>An OnigString never changes and may be used by many threads at once. It holds native memory
 * until {@link #close()}; one dropped without closing is freed by a cleaner after it is collected.
 * A closed one raises {@link IllegalStateException} from the calls that take it.
 */
public final class OnigString extends OnigHandle implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private final String text;

    /**
     * Copies {@code text} to native memory.
     *
     * @param text the text to copy
     * @throws IllegalArgumentException when the text is longer than the engine can address
     */
    public OnigString(CharSequence text) {
        this(Objects.requireNonNull(text, "text").toString());
    }

    private OnigString(String text) {
        super(KIND_STRING, createAfterCheck(text));
        this.text = text;
    }

    private static long createAfterCheck(String text) {
        collectIfNativeMemoryGrew();
        return create(text);
    }

    /**
     * The length of the text in UTF-16 chars, the unit of every index into it.
     *
     * @return the number of chars of the text
     */
    public int length() {
        return text.length();
    }

    /** @return the text */
    @Override
    public String toString() {
        return text;
    }

    /** Frees the native copy; does nothing when already closed. */
    @Override
    public void close() {
        release();
        closed();
    }

    private static native long create(String text);

    private native void release();
}
