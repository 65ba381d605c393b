package vexmar.examples;

import java.io.IOException;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;

/** Buffered standard output whose write failures end the program as a write error. */
final class Output {
    private final byte[] buf = new byte[1 << 16];
    private final OutputStream out;
    private final boolean lineBuffered;
    private int used;

    /** @param lineBuffered whether each line goes out as it ends (--line-buffered), for a reader that follows */
    Output(OutputStream out, boolean lineBuffered) {
        this.out = out;
        this.lineBuffered = lineBuffered;
    }

    void write(byte[] bytes) {
        if (bytes.length > buf.length - used) {
            flush();
            if (bytes.length > buf.length) {
                writeThrough(bytes, bytes.length);
                return;
            }
        }
        System.arraycopy(bytes, 0, buf, used, bytes.length);
        used += bytes.length;
    }

    /** Writes {@code b[from, to)} as it is. */
    void write(ByteBuffer b, int from, int to) {
        while (from < to) {
            if (used == buf.length) {
                flush();
            }
            int n = Math.min(to - from, buf.length - used);
            b.get(from, buf, used, n);
            used += n;
            from += n;
        }
    }

    void write(String ascii) {
        write(ascii.getBytes(StandardCharsets.UTF_8));
    }

    void write(byte value) {
        if (used == buf.length) {
            flush();
        }
        buf[used++] = value;
    }

    /** Ends an output line with {@code eol}. */
    void endLine(byte eol) {
        write(eol);
        if (lineBuffered) {
            flush();
        }
    }

    private void writeThrough(byte[] bytes, int length) {
        try {
            out.write(bytes, 0, length);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    void flush() {
        try {
            out.write(buf, 0, used);
            used = 0;
            out.flush();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }
}
