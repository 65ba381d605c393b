package vexmar;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Objects;

/**
 * The bytes a byte-subject call hands to native code: a byte[] with the offset of the text in it,
 * a direct buffer with the offset of its position, or an {@link OnigBytes}. A heap buffer hands
 * over its array; a read-only heap buffer, whose array is out of reach, is copied once. Native
 * code copies and checks the bytes of an array or a buffer on every call, and searches the copy:
 * another thread may rewrite them meanwhile. An OnigBytes was checked when it was made.
 */
final class ByteText {
    final byte[] array;
    final ByteBuffer buffer;
    final OnigBytes held;
    final int offset;
    final int length;

    private ByteText(byte[] array, ByteBuffer buffer, OnigBytes held, int offset, int length) {
        this.array = array;
        this.buffer = buffer;
        this.held = held;
        this.offset = offset;
        this.length = length;
    }

    static ByteText of(byte[] bytes) {
        return new ByteText(Objects.requireNonNull(bytes, "bytes"), null, null, 0, bytes.length);
    }

    /**
     * The bytes [offset, offset + length) of {@code bytes}.
     *
     * @throws IndexOutOfBoundsException unless the range lies within {@code bytes}
     */
    static ByteText of(byte[] bytes, int offset, int length) {
        Objects.checkFromIndexSize(offset, length, bytes.length);
        return new ByteText(bytes, null, null, offset, length);
    }

    static ByteText of(OnigBytes bytes) {
        return new ByteText(null, null, Objects.requireNonNull(bytes, "bytes"), 0, bytes.length());
    }

    /**
     * The first {@code length} bytes from the buffer's position.
     *
     * @throws IndexOutOfBoundsException unless 0 ≤ length ≤ buffer.remaining()
     */
    static ByteText of(ByteBuffer buffer, int length) {
        Objects.requireNonNull(buffer, "bytes");
        int position = buffer.position();
        Objects.checkFromIndexSize(position, length, buffer.limit());
        if (buffer.isDirect()) {
            return new ByteText(null, buffer, null, position, length);
        }
        if (buffer.hasArray()) {
            return new ByteText(buffer.array(), null, null, buffer.arrayOffset() + position, length);
        }
        byte[] copy = new byte[length];
        buffer.duplicate().get(copy);
        return new ByteText(copy, null, null, 0, length);
    }

    /** The bytes [begin, end) of the text, decoded as UTF-8. */
    String decode(int begin, int end) {
        byte[] bytes;
        if (held != null) {
            bytes = held.bytes(begin, end);
        } else {
            bytes = new byte[end - begin];
            if (array != null) {
                System.arraycopy(array, offset + begin, bytes, 0, bytes.length);
            } else {
                buffer.duplicate().position(offset + begin).get(bytes);
            }
        }
        return new String(bytes, StandardCharsets.UTF_8);
    }
}
