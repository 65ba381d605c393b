package vexmar.examples.grok;

import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.io.Writer;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import vexmar.OnigException;
import vexmar.OnigRegex;
import vexmar.grok.Grok;
import vexmar.grok.GrokException;
import vexmar.grok.GrokLibrary;

/**
 * Parses a log into JSON lines: {@code vexmar-grok [-p PATTERN_FILE]... [-e EXPRESSION]... [FILE]}.
 * Each line of FILE (standard input when none or {@code -}) is tried against the expressions in
 * order (by default Apache combined, Apache common, RFC 5424 and RFC 3164 syslog) and written as one
 * JSON object of its fields; a line that none matches is written as
 * {@code {"message": line, "tags": ["_grokparsefailure"]}}. Lines are read as UTF-8 bytes and
 * parsed in place. For a file of 16 MiB or more, or standard input read for more than a second, a
 * progress line is kept on stderr.
 */
public final class GrokJson {
    private static final List<String> DEFAULT_EXPRESSIONS = List.of("^%{COMBINEDAPACHELOG}$",
            "^%{COMMONAPACHELOG}$", "^%{SYSLOG5424}$", "^%{SYSLOG3164}$");
    private static final long LARGE_FILE = 16L << 20;
    private static final long PROGRESS_NANOS = 500_000_000L;

    private GrokJson() {
    }

    public static void main(String[] args) {
        System.exit(run(args, System.in, System.out, System.err));
    }

    static int run(String[] args, InputStream stdin, OutputStream stdout, PrintStream stderr) {
        GrokLibrary library = GrokLibrary.builtin();
        List<String> expressions = new ArrayList<>();
        String file = null;
        try {
            for (int i = 0; i < args.length; i++) {
                String arg = args[i];
                if ((arg.equals("-p") || arg.equals("-e")) && i + 1 < args.length) {
                    if (arg.equals("-p")) {
                        library = library.merge(GrokLibrary.load(Path.of(args[++i])));
                    } else {
                        expressions.add(args[++i]);
                    }
                } else if (arg.equals("-h") || arg.equals("--help")) {
                    stderr.println("usage: vexmar-grok [-p PATTERN_FILE]... [-e EXPRESSION]... [FILE]");
                    return 0;
                } else if (file == null && (!arg.startsWith("-") || arg.equals("-"))) {
                    file = arg;
                } else {
                    stderr.println("vexmar-grok: unexpected argument " + arg
                            + "\nusage: vexmar-grok [-p PATTERN_FILE]... [-e EXPRESSION]... [FILE]");
                    return 2;
                }
            }
            try (Grok grok = library.compile(expressions.isEmpty() ? DEFAULT_EXPRESSIONS : expressions)) {
                boolean fromFile = file != null && !file.equals("-");
                try (InputStream in = fromFile ? Files.newInputStream(Path.of(file)) : stdin) {
                    long size = fromFile ? Files.size(Path.of(file)) : -1;
                    Writer out = new OutputStreamWriter(new BufferedOutputStream(stdout, 1 << 16), StandardCharsets.UTF_8);
                    new GrokJson.Run(grok, out, stderr, size).copy(in);
                    out.flush();
                }
            }
            return 0;
        } catch (GrokException | OnigException e) {
            stderr.println("vexmar-grok: " + e.getMessage());
            return 2;
        } catch (IOException e) {
            stderr.println("vexmar-grok: " + e);
            return 2;
        }
    }

    /** One pass over the input. */
    private static final class Run {
        private final Grok grok;
        private final Writer out;
        private final PrintStream stderr;
        private final long size;
        private final long started = System.nanoTime();
        private long lastProgress = started;
        private boolean progressShown;
        private long lines;
        private long matched;
        private long bytesRead;

        Run(Grok grok, Writer out, PrintStream stderr, long size) {
            this.grok = grok;
            this.out = out;
            this.stderr = stderr;
            this.size = size;
        }

        void copy(InputStream in) throws IOException {
            byte[] buffer = new byte[1 << 16];
            int filled = 0;
            for (int n; (n = in.read(buffer, filled, buffer.length - filled)) >= 0; ) {
                bytesRead += n;
                filled += n;
                int start = 0;
                for (int i = indexOf(buffer, start, filled); i >= 0; i = indexOf(buffer, start, filled)) {
                    line(buffer, start, i);
                    start = i + 1;
                }
                // Keep the part line; grow the buffer when one line fills it.
                System.arraycopy(buffer, start, buffer, 0, filled - start);
                filled -= start;
                if (filled == buffer.length) {
                    buffer = java.util.Arrays.copyOf(buffer, Math.multiplyExact(buffer.length, 2));
                }
                progress(false);
            }
            if (filled > 0) {
                line(buffer, 0, filled);
            }
            progress(true);
        }

        private static int indexOf(byte[] buffer, int from, int to) {
            for (int i = from; i < to; i++) {
                if (buffer[i] == '\n') {
                    return i;
                }
            }
            return -1;
        }

        private void line(byte[] buffer, int start, int end) throws IOException {
            if (end > start && buffer[end - 1] == '\r') {
                end--;
            }
            lines++;
            Map<String, Object> fields;
            try {
                fields = grok.parse(ByteBuffer.wrap(buffer, start, end - start));
            } catch (OnigException e) {
                if (e.getCode() != OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
                    throw e;
                }
                // Not UTF-8: parsed as text, the bad bytes read as U+FFFD.
                fields = grok.parse(new String(buffer, start, end - start, StandardCharsets.UTF_8));
            }
            if (fields != null) {
                matched++;
                Json.write(out, fields);
            } else {
                Map<String, Object> failure = new LinkedHashMap<>();
                failure.put("message", new String(buffer, start, end - start, StandardCharsets.UTF_8));
                failure.put("tags", List.of("_grokparsefailure"));
                Json.write(out, failure);
            }
            out.write('\n');
        }

        private void progress(boolean done) {
            long now = System.nanoTime();
            boolean large = size >= LARGE_FILE || size < 0 && now - started > 2 * PROGRESS_NANOS;
            if (!large || (!done && now - lastProgress < PROGRESS_NANOS) || (done && !progressShown)) {
                return;
            }
            lastProgress = now;
            progressShown = true;
            String percent = size > 0 ? String.format(" (%d%%)", bytesRead * 100 / size) : "";
            stderr.printf("\rvexmar-grok: %,d lines, %,d MiB%s, %,d matched, %.1f s%s", lines, bytesRead >> 20,
                    percent, matched, (now - started) / 1e9, done ? "\n" : "");
            stderr.flush();
        }
    }
}
