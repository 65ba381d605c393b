package vexmarbench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

/** Writes the benchmark corpus (the find-all text of a full run) as UTF-8 to the file named. */
final class CorpusBytes {
    private CorpusBytes() {}

    public static void main(String[] args) throws IOException {
        java.util.List<String> lines = Corpus.lines(Work.SEED, 6_300_000);
        byte[] bytes = Corpus.join(lines, 0, lines.size()).getBytes(StandardCharsets.UTF_8);
        Files.write(Paths.get(args[0]), bytes);
    }
}
