package vexmar;

import java.nio.ByteBuffer;
import java.util.Objects;

/**
 * UTF-8 text kept on the native side for many calls: made once from bytes, which are copied and
 * checked as UTF-8 then, it is searched at byte offsets by the byte-subject calls of
 * {@link OnigRegex} without a copy or a check per call. A {@code byte[]} or a {@link ByteBuffer}
 * handed to those calls directly is copied and checked on every call, since Java code may rewrite
 * it while the engine reads it; an OnigBytes cannot change.
 *
 * <p>An OnigBytes never changes and may be used by many threads at once. It holds native memory
 * until {@link #close()}; one dropped without closing is freed by a cleaner after it is collected.
 * A closed one raises {@link IllegalStateException} from the calls that take it, and from the
 * {@link OnigByteMatch#group(int)} of matches found in it.
 */
public final class OnigBytes extends OnigHandle implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    private final int length;

    /**
     * Copies {@code bytes} to native memory.
     *
     * @param bytes the UTF-8 text
     * @throws OnigException with {@link OnigRegex#ONIGERR_INVALID_WIDE_CHAR_VALUE} when the bytes
     *         are not well-formed UTF-8
     * @throws IllegalArgumentException when the text is longer than the engine can address
     */
    public OnigBytes(byte[] bytes) {
        this(Objects.requireNonNull(bytes, "bytes"), 0, bytes.length);
    }

    /**
     * Copies {@code bytes[offset, offset + length)} to native memory; offsets into the text count
     * from {@code offset}.
     *
     * @param bytes holds the UTF-8 text
     * @param offset where the text begins in {@code bytes}
     * @param length the length of the text in bytes
     * @throws IndexOutOfBoundsException unless the range lies within {@code bytes}
     * @throws OnigException with {@link OnigRegex#ONIGERR_INVALID_WIDE_CHAR_VALUE} when the bytes
     *         are not well-formed UTF-8
     * @throws IllegalArgumentException when the text is longer than the engine can address
     */
    public OnigBytes(byte[] bytes, int offset, int length) {
        this(ByteText.of(Objects.requireNonNull(bytes, "bytes"), offset, length));
    }

    /**
     * Copies the buffer's remaining bytes to native memory, leaving its position alone; offsets
     * into the text count from the position. A mapped buffer must stay mapped over a file that
     * keeps its length while it is copied (see {@link OnigRegex#onig_search(ByteBuffer, int, int,
     * int, OnigRegion, int)}).
     *
     * @param bytes holds the UTF-8 text from its position to its limit
     * @throws OnigException with {@link OnigRegex#ONIGERR_INVALID_WIDE_CHAR_VALUE} when the bytes
     *         are not well-formed UTF-8
     * @throws IllegalArgumentException when the text is longer than the engine can address
     */
    public OnigBytes(ByteBuffer bytes) {
        this(ByteText.of(bytes, Objects.requireNonNull(bytes, "bytes").remaining()));
    }

    private OnigBytes(ByteText text) {
        super(KIND_BYTES, createAfterCheck(text));
        this.length = text.length;
    }

    private static long createAfterCheck(ByteText text) {
        collectIfNativeMemoryGrew();
        long handle = create(text.array, text.buffer, text.offset, text.length);
        if (handle == 0) {
            throw OnigRegex.engineError(OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE);
        }
        return handle;
    }

    /**
     * The length of the text in bytes, the unit of every offset into it.
     *
     * @return the number of bytes of the text
     */
    public int length() {
        return length;
    }

    /**
     * Copies the text back out.
     *
     * @return a new array holding the text's bytes
     * @throws IllegalStateException when this is closed
     */
    public byte[] toByteArray() {
        return bytes(0, length);
    }

    /** Frees the native copy; does nothing when already closed. */
    @Override
    public void close() {
        release();
        closed();
    }

    /**
     * Copies a native text of well-formed UTF-8 from the array or the direct buffer: its handle, or
     * 0 (with no exception pending) when the bytes are ill-formed.
     */
    private static native long create(byte[] array, ByteBuffer buffer, int offset, int length);

    /** The bytes [begin, end) of the text, which the caller has checked against its length. */
    native byte[] bytes(int begin, int end);

    private native void release();
}
