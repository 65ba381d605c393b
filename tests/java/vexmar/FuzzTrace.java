package vexmar;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.MappedByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * What the fuzzer is doing right now, kept in a memory-mapped file: the pages belong to the kernel,
 * so the last case and the native call in progress survive a JVM that dies in native code, and
 * the supervising process reads them back. Writing costs a few stores per call, no system call.
 */
final class FuzzTrace {
    static final int SIZE = 1 << 18;
    private static final int MAGIC = 0x46555A5A;
    private static final int OFF_MAGIC = 0;
    private static final int OFF_SEED = 8;
    private static final int OFF_CASE = 16;
    private static final int OFF_STEP_ARGC = 24;
    private static final int OFF_STEP_ARGS = 28; // 5 ints
    private static final int OFF_STEP_LEN = 48;
    private static final int OFF_STEP = 52; // STEP_CHARS chars
    private static final int STEP_CHARS = 96;
    private static final int OFF_DESC_LEN = OFF_STEP + 2 * STEP_CHARS;
    private static final int OFF_DESC = OFF_DESC_LEN + 4;
    private static final int DESC_CHARS = (SIZE - OFF_DESC) / 2;

    private final MappedByteBuffer buffer;
    private PrintStream echo;

    private FuzzTrace(MappedByteBuffer buffer) {
        this.buffer = buffer;
    }

    /** Maps {@code file} for writing, creating it at its full size. */
    static FuzzTrace open(Path file, long seed) throws IOException {
        try (FileChannel channel = FileChannel.open(file, StandardOpenOption.CREATE, StandardOpenOption.READ,
                StandardOpenOption.WRITE, StandardOpenOption.TRUNCATE_EXISTING)) {
            MappedByteBuffer buffer = channel.map(FileChannel.MapMode.READ_WRITE, 0, SIZE);
            FuzzTrace trace = new FuzzTrace(buffer);
            buffer.putLong(OFF_SEED, seed);
            buffer.putLong(OFF_CASE, -1);
            buffer.putInt(OFF_MAGIC, MAGIC);
            return trace;
        }
    }

    /** Also prints every call to {@code out} before it is made, for replaying one case. */
    void echo(PrintStream out) {
        echo = out;
    }

    /** Starts case {@code index}, described by {@code description}. */
    void beginCase(long index, String description) {
        int n = Math.min(description.length(), DESC_CHARS);
        buffer.putInt(OFF_DESC_LEN, 0);
        buffer.putInt(OFF_STEP_LEN, 0);
        buffer.putLong(OFF_CASE, index);
        for (int i = 0; i < n; i++) {
            buffer.putChar(OFF_DESC + 2 * i, description.charAt(i));
        }
        buffer.putInt(OFF_DESC_LEN, n);
    }

    /**
     * Records the call about to be made: {@code format} names the native and its arguments, each
     * {@code %} standing for the next of {@code args}.
     */
    void step(String format, int... args) {
        int n = Math.min(format.length(), STEP_CHARS);
        buffer.putInt(OFF_STEP_LEN, 0);
        for (int i = 0; i < n; i++) {
            buffer.putChar(OFF_STEP + 2 * i, format.charAt(i));
        }
        int argc = Math.min(args.length, 5);
        for (int i = 0; i < argc; i++) {
            buffer.putInt(OFF_STEP_ARGS + 4 * i, args[i]);
        }
        buffer.putInt(OFF_STEP_ARGC, argc);
        buffer.putInt(OFF_STEP_LEN, n);
        if (echo != null) {
            echo.println("  " + format(format, args));
            echo.flush();
        }
    }

    private static String format(String format, int[] args) {
        StringBuilder sb = new StringBuilder();
        int arg = 0;
        for (int i = 0; i < format.length(); i++) {
            char c = format.charAt(i);
            if (c == '%' && arg < args.length) {
                sb.append(args[arg++]);
            } else {
                sb.append(c);
            }
        }
        return sb.toString();
    }

    /** What a dead fuzzer was doing, or a note that the file holds nothing readable. */
    static String read(Path file) {
        ByteBuffer buffer;
        try {
            if (!Files.exists(file) || Files.size(file) < SIZE) {
                return "no trace was written";
            }
            buffer = ByteBuffer.wrap(Files.readAllBytes(file));
        } catch (IOException e) {
            return "the trace cannot be read: " + e;
        }
        if (buffer.getInt(OFF_MAGIC) != MAGIC) {
            return "no trace was written";
        }
        StringBuilder sb = new StringBuilder();
        sb.append("seed 0x").append(Long.toHexString(buffer.getLong(OFF_SEED)));
        long index = buffer.getLong(OFF_CASE);
        if (index < 0) {
            return sb.append(", no case started").toString();
        }
        sb.append(", case ").append(index).append('\n');
        int descLength = buffer.getInt(OFF_DESC_LEN);
        for (int i = 0; i < descLength; i++) {
            sb.append(buffer.getChar(OFF_DESC + 2 * i));
        }
        sb.append("\nlast call: ");
        int stepLength = buffer.getInt(OFF_STEP_LEN);
        if (stepLength == 0) {
            return sb.append("none recorded").toString();
        }
        int argc = buffer.getInt(OFF_STEP_ARGC);
        int arg = 0;
        for (int i = 0; i < stepLength; i++) {
            char c = buffer.getChar(OFF_STEP + 2 * i);
            if (c == '%' && arg < argc) {
                sb.append(buffer.getInt(OFF_STEP_ARGS + 4 * arg++));
            } else {
                sb.append(c);
            }
        }
        return sb.toString();
    }
}
