package vexmarbench;

import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Writes the benchmark's corpus to a file: {@code GrepCorpus FILE MEGABYTES}. The text is made a
 * megabyte at a time, each from its own seed, so any size is the same text up to its end and the
 * generator never holds more than a piece.
 */
public final class GrepCorpus {
    private GrepCorpus() {
    }

    public static void main(String[] args) throws IOException {
        Path file = Path.of(args[0]);
        long megabytes = Long.parseLong(args[1]);
        try (OutputStream out = new BufferedOutputStream(Files.newOutputStream(file), 1 << 20)) {
            long written = 0;
            for (long seed = 1; written < megabytes << 20; seed++) {
                for (String line : Corpus.lines(seed, 1 << 20)) {
                    byte[] bytes = line.getBytes(StandardCharsets.UTF_8);
                    out.write(bytes);
                    written += bytes.length;
                }
            }
        }
    }
}
