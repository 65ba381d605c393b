package vexmar.examples;

import java.io.Closeable;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.ReadableByteChannel;

/**
 * An input seen through a window of whole lines: {@code buffer[0, limit)} holds the bytes from the
 * absolute offset {@code base}, {@code limit} just after an end of line or at the end of the input.
 */
abstract class Source implements Closeable {
    /** Longest line taken: the engine's offsets are ints. */
    static final int MAX_WINDOW = 1 << 30;

    ByteBuffer buffer;
    long base;
    int limit;

    /**
     * Moves the window to start at {@code keep} (lines before {@code from} kept for context) and end
     * after at least one whole line from {@code from}.
     *
     * @return false when nothing is left from {@code from}
     */
    abstract boolean fill(long keep, long from, byte eol) throws IOException;

    /** The end of the bytes read into the buffer: past {@code limit} when the last line is not whole yet. */
    abstract int readEnd();

    /**
     * A file, pipe or terminal read into one direct buffer, grown only for a line longer than it.
     * Files are read rather than mapped: a mapped file that another process truncated would end the
     * JVM with SIGBUS when the engine read the lost pages.
     */
    static final class Streamed extends Source {
        private final ReadableByteChannel channel;
        private final boolean owned;
        private int filled;
        private boolean eof;

        /** @param owned whether closing the source closes the channel (not standard input's, which "-" may name again) */
        Streamed(ReadableByteChannel channel, boolean owned) {
            this.channel = channel;
            this.owned = owned;
            buffer = ByteBuffer.allocateDirect(1 << 20).order(ByteOrder.LITTLE_ENDIAN);
        }

        @Override
        boolean fill(long keep, long from, byte eol) throws IOException {
            int drop = (int) (keep - base);
            if (drop > 0) {
                buffer.limit(filled).position(drop);
                buffer.compact();
                filled -= drop;
                base = keep;
            }
            int start = (int) (from - base);
            int scanned = start;
            while (true) {
                int last = Bytes.lastIndexOf(buffer, eol, scanned, filled);
                if (last >= 0) {
                    limit = last + 1;
                    break;
                }
                scanned = filled;
                if (eof) {
                    limit = filled;
                    break;
                }
                if (filled == buffer.capacity()) {
                    if (filled >= MAX_WINDOW) {
                        throw new IOException("line too long");
                    }
                    ByteBuffer bigger = ByteBuffer.allocateDirect(Math.min(filled * 2, MAX_WINDOW))
                            .order(ByteOrder.LITTLE_ENDIAN);
                    buffer.limit(filled).position(0);
                    bigger.put(buffer);
                    buffer = bigger;
                }
                buffer.limit(buffer.capacity()).position(filled);
                int n = channel.read(buffer);
                if (n < 0) {
                    eof = true;
                } else {
                    filled += n;
                }
            }
            buffer.limit(filled).position(0);
            return start < limit;
        }

        @Override
        int readEnd() {
            return filled;
        }

        @Override
        public void close() throws IOException {
            if (owned) {
                channel.close();
            }
        }
    }
}
