package vexmar;

import java.nio.ByteBuffer;
import java.util.Objects;

/**
 * The bytes a byte-subject call hands to native code: a byte[] with the offset of the text in it,
 * or a direct buffer with the offset of its position. A heap buffer hands over its array; a
 * read-only heap buffer, whose array is out of reach, is copied once.
 */
final class ByteText {
    final byte[] array;
    final ByteBuffer buffer;
    final int offset;
    final int length;

    private ByteText(byte[] array, ByteBuffer buffer, int offset, int length) {
        this.array = array;
        this.buffer = buffer;
        this.offset = offset;
        this.length = length;
    }

    static ByteText of(byte[] bytes) {
        return new ByteText(bytes, null, 0, bytes.length);
    }

    /**
     * The first {@code length} bytes from the buffer's position.
     *
     * @throws IndexOutOfBoundsException unless 0 ≤ length ≤ buffer.remaining()
     */
    static ByteText of(ByteBuffer buffer, int length) {
        Objects.requireNonNull(buffer, "str");
        int position = buffer.position();
        Objects.checkFromIndexSize(position, length, buffer.limit());
        if (buffer.isDirect()) {
            return new ByteText(null, buffer, position, length);
        }
        if (buffer.hasArray()) {
            return new ByteText(buffer.array(), null, buffer.arrayOffset() + position, length);
        }
        byte[] copy = new byte[length];
        buffer.duplicate().get(copy);
        return new ByteText(copy, null, 0, length);
    }

    /** The bytes [begin, end) of the text, decoded as UTF-8. */
    String decode(int begin, int end) {
        byte[] bytes = new byte[end - begin];
        if (array != null) {
            System.arraycopy(array, offset + begin, bytes, 0, bytes.length);
        } else {
            buffer.duplicate().position(offset + begin).get(bytes);
        }
        return new String(bytes, java.nio.charset.StandardCharsets.UTF_8);
    }
}
