package vexmar.examples;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import vexmar.OnigException;
import vexmar.OnigRegex;
import vexmar.OnigRegion;
import vexmar.OnigSyntaxType;

/**
 * A grep on Oniguruma: {@code vexmar-grep [-i] [-n] [-c] [-o] [-v] [-h|-H] [--syntax=NAME] PATTERN [FILE...]}.
 *
 * <p>Input is read as UTF-8, line by line; each line is decoded into a Java string (malformed bytes
 * become U+FFFD) and searched with the compiled pattern. Selected lines are written as the bytes
 * they were read as, so the output of a line is the input line; {@code -o} writes the matched text
 * encoded as UTF-8. Options, output format and exit status follow GNU grep: 0 when a line was
 * selected, 1 when none was, 2 after any error.
 */
public final class Grep {
    private static final String NAME = "vexmar-grep";
    private static final String STDIN_LABEL = "(standard input)";
    private static final String USAGE =
            "Usage: " + NAME + " [-i] [-n] [-c] [-o] [-v] [-h|-H] [--syntax=NAME] PATTERN [FILE...]";

    private static final Map<String, OnigSyntaxType> SYNTAXES = new LinkedHashMap<>();

    static {
        SYNTAXES.put("ruby", OnigSyntaxType.RUBY);
        SYNTAXES.put("asis", OnigSyntaxType.ASIS);
        SYNTAXES.put("posix-basic", OnigSyntaxType.POSIX_BASIC);
        SYNTAXES.put("posix-extended", OnigSyntaxType.POSIX_EXTENDED);
        SYNTAXES.put("emacs", OnigSyntaxType.EMACS);
        SYNTAXES.put("grep", OnigSyntaxType.GREP);
        SYNTAXES.put("gnu-regex", OnigSyntaxType.GNU_REGEX);
        SYNTAXES.put("java", OnigSyntaxType.JAVA);
        SYNTAXES.put("perl", OnigSyntaxType.PERL);
        SYNTAXES.put("perl-ng", OnigSyntaxType.PERL_NG);
    }

    /** A command-line mistake: reported with the usage hint, exit status 2. */
    private static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }

    private final PrintStream err;
    private final OutputStream out;

    private boolean ignoreCase;
    private boolean lineNumbers;
    private boolean countOnly;
    private boolean onlyMatching;
    private boolean invert;
    private Boolean withFileName;
    private OnigSyntaxType syntax = OnigSyntaxType.RUBY;
    private String pattern;
    private final List<String> files = new ArrayList<>();

    private OnigRegex regex;
    private OnigRegion region;
    private Output output;
    private boolean anySelected;
    private boolean anyError;

    private Grep(OutputStream out, PrintStream err) {
        this.out = out;
        this.err = err;
    }

    public static void main(String[] args) {
        PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8);
        OutputStream out = new FileOutputStream(FileDescriptor.out);
        int status;
        try {
            status = new Grep(out, err).run(args);
        } catch (UncheckedIOException e) {
            // A reader that went away (grep ... | head) ends the run quietly, as SIGPIPE ends GNU grep;
            // the JVM ignores the signal, so it arrives as this error.
            if (!"Broken pipe".equals(e.getCause().getMessage())) {
                err.println(NAME + ": write error: " + e.getCause().getMessage());
            }
            status = 2;
        }
        System.exit(status);
    }

    private int run(String[] args) {
        try {
            if (!parse(args)) {
                return 0;
            }
        } catch (UsageException e) {
            err.println(NAME + ": " + e.getMessage());
            err.println(USAGE);
            err.println("Try '" + NAME + " --help' for more information.");
            return 2;
        }

        OnigRegex.setWarningListener((msg, verbose) -> err.println(NAME + ": warning: " + msg));
        try {
            regex = OnigRegex.compile(pattern,
                    ignoreCase ? OnigRegex.ONIG_OPTION_IGNORECASE : OnigRegex.ONIG_OPTION_NONE, syntax);
        } catch (OnigException e) {
            err.println(NAME + ": " + e.getDescription());
            return 2;
        }

        region = new OnigRegion();
        output = new Output(out);
        try {
            if (files.isEmpty()) {
                files.add("-");
            }
            boolean names = withFileName != null ? withFileName : files.size() > 1;
            for (String file : files) {
                grepFile(file, names);
            }
            output.flush();
        } finally {
            region.close();
            regex.close();
        }
        return anyError ? 2 : anySelected ? 0 : 1;
    }

    /** @return false when the command only asked for help */
    private boolean parse(String[] args) throws UsageException {
        List<String> operands = new ArrayList<>();
        boolean optionsEnded = false;
        for (int i = 0; i < args.length; i++) {
            String arg = args[i];
            if (optionsEnded || arg.equals("-") || !arg.startsWith("-")) {
                operands.add(arg);
            } else if (arg.equals("--")) {
                optionsEnded = true;
            } else if (arg.startsWith("--")) {
                int eq = arg.indexOf('=');
                String name = arg.substring(2, eq < 0 ? arg.length() : eq);
                String value = eq < 0 ? null : arg.substring(eq + 1);
                if (name.equals("syntax")) {
                    if (value == null) {
                        if (++i == args.length) {
                            throw new UsageException("option '--syntax' requires an argument");
                        }
                        value = args[i];
                    }
                    syntax = SYNTAXES.get(value);
                    if (syntax == null) {
                        throw new UsageException("unknown syntax '" + value + "'; one of: "
                                + String.join(", ", SYNTAXES.keySet()));
                    }
                    continue;
                }
                if (value != null) {
                    throw new UsageException("option '--" + name + "' doesn't allow an argument");
                }
                switch (name) {
                    case "help":
                        help();
                        return false;
                    case "ignore-case":
                        ignoreCase = true;
                        break;
                    case "line-number":
                        lineNumbers = true;
                        break;
                    case "count":
                        countOnly = true;
                        break;
                    case "only-matching":
                        onlyMatching = true;
                        break;
                    case "invert-match":
                        invert = true;
                        break;
                    case "no-filename":
                        withFileName = false;
                        break;
                    case "with-filename":
                        withFileName = true;
                        break;
                    default:
                        throw new UsageException("unrecognized option '" + arg + "'");
                }
            } else {
                for (int k = 1; k < arg.length(); k++) {
                    char c = arg.charAt(k);
                    switch (c) {
                        case 'i':
                            ignoreCase = true;
                            break;
                        case 'n':
                            lineNumbers = true;
                            break;
                        case 'c':
                            countOnly = true;
                            break;
                        case 'o':
                            onlyMatching = true;
                            break;
                        case 'v':
                            invert = true;
                            break;
                        case 'h':
                            withFileName = false;
                            break;
                        case 'H':
                            withFileName = true;
                            break;
                        default:
                            String option = arg.substring(k, arg.offsetByCodePoints(k, 1));
                            throw new UsageException("invalid option -- '" + option + "'");
                    }
                }
            }
        }
        if (operands.isEmpty()) {
            throw new UsageException("no PATTERN given");
        }
        pattern = operands.get(0);
        files.addAll(operands.subList(1, operands.size()));
        return true;
    }

    private void help() {
        PrintStream stdout = new PrintStream(out, true, StandardCharsets.UTF_8);
        stdout.println(USAGE);
        stdout.println("Search each FILE (standard input for none or '-') for lines that match PATTERN,");
        stdout.println("an Oniguruma regular expression; text is read as UTF-8.");
        stdout.println();
        stdout.println("  -i, --ignore-case      ignore case distinctions");
        stdout.println("  -n, --line-number      prefix each output line with its line number");
        stdout.println("  -c, --count            print only a count of selected lines per file");
        stdout.println("  -o, --only-matching    print only the non-empty matches, one per line");
        stdout.println("  -v, --invert-match     select the lines that do not match");
        stdout.println("  -H, --with-filename    prefix each output line with the file name");
        stdout.println("  -h, --no-filename      never prefix output lines with the file name");
        stdout.println("      --syntax=NAME      pattern syntax: " + String.join(", ", SYNTAXES.keySet())
                + " (default ruby)");
        stdout.println();
        stdout.println("Exit status: 0 when a line was selected, 1 when none was, 2 after an error.");
        stdout.flush();
    }

    private void grepFile(String file, boolean names) {
        boolean stdin = file.equals("-");
        String label = stdin ? STDIN_LABEL : file;
        InputStream in;
        try {
            // Not System.in for standard input: the line reader buffers on its own.
            in = stdin ? new FileInputStream(FileDescriptor.in) : Files.newInputStream(Path.of(file));
        } catch (IOException e) {
            error(label, reason(e));
            return;
        }
        try (in) {
            grepStream(in, label, names);
        } catch (IOException e) {
            error(label, reason(e));
        }
    }

    private static String reason(IOException e) {
        if (e instanceof NoSuchFileException) {
            return "No such file or directory";
        }
        if (e instanceof AccessDeniedException) {
            return "Permission denied";
        }
        if (e instanceof FileSystemException && ((FileSystemException) e).getReason() != null) {
            return ((FileSystemException) e).getReason();
        }
        return e.getMessage();
    }

    /** Reports a failure on one file; the other files are still searched. */
    private void error(String label, String message) {
        // Lines already selected come out before the message, as on a terminal.
        output.flush();
        err.println(NAME + ": " + label + ": " + message);
        anyError = true;
    }

    /**
     * Searches one input. A read or engine error ends the input with a message; as in GNU grep the
     * count of the lines read so far is still printed.
     */
    private void grepStream(InputStream in, String label, boolean names) {
        byte[] prefix = names ? (label + ":").getBytes(StandardCharsets.UTF_8) : new byte[0];
        LineReader lines = new LineReader(in);
        long lineNumber = 0;
        long count = 0;
        try {
            while (lines.next()) {
                lineNumber++;
                byte[] buf = lines.buffer();
                int from = lines.start();
                int length = lines.length();
                String line = new String(buf, from, length, StandardCharsets.UTF_8);
                boolean matched = search(line, 0) >= 0;
                if (matched == invert) {
                    continue;
                }
                count++;
                anySelected = true;
                if (countOnly) {
                    continue;
                }
                if (onlyMatching) {
                    if (!invert) {
                        printMatches(line, prefix, lineNumber);
                    }
                } else {
                    output.write(prefix);
                    if (lineNumbers) {
                        output.writeAscii(lineNumber + ":");
                    }
                    output.write(buf, from, length);
                    output.newline();
                }
            }
        } catch (IOException e) {
            error(label, reason(e));
        } catch (OnigException e) {
            error(label, e.getDescription());
        }
        if (countOnly) {
            output.write(prefix);
            output.writeAscii(count + "\n");
        }
    }

    /** Writes each non-empty match of the line; after an empty match the search goes on one character later. */
    private void printMatches(String line, byte[] prefix, long lineNumber) {
        int length = line.length();
        int start = 0;
        while (start <= length && search(line, start) >= 0) {
            int begin = region.begin(0);
            int end = region.end(0);
            if (begin == end) {
                start = begin + (begin < length ? Character.charCount(line.codePointAt(begin)) : 1);
                continue;
            }
            output.write(prefix);
            if (lineNumbers) {
                output.writeAscii(lineNumber + ":");
            }
            output.write(line.substring(begin, end).getBytes(StandardCharsets.UTF_8));
            output.newline();
            start = end;
        }
    }

    /**
     * Searches {@code line} from {@code start} to its end; text before {@code start} still counts for
     * anchors and look-behind.
     *
     * @return the match start, or -1
     * @throws OnigException when the engine reports an error
     */
    private int search(String line, int start) {
        int r = regex.onig_search(line, line.length(), start, line.length(), region, OnigRegex.ONIG_OPTION_NONE);
        if (r < OnigRegex.ONIG_MISMATCH) {
            throw new OnigException(r, OnigRegex.onig_error_code_to_str(r, null));
        }
        return r;
    }

    /** Splits a byte stream into lines at '\n'; the last line needs no terminator. */
    private static final class LineReader {
        private final InputStream in;
        private byte[] buf = new byte[1 << 16];
        private int pos;
        private int limit;
        private boolean eof;
        private int lineStart;
        private int lineLength;

        LineReader(InputStream in) {
            this.in = in;
        }

        boolean next() throws IOException {
            int scanned = pos;
            while (true) {
                for (int i = scanned; i < limit; i++) {
                    if (buf[i] == '\n') {
                        lineStart = pos;
                        lineLength = i - pos;
                        pos = i + 1;
                        return true;
                    }
                }
                if (eof) {
                    if (pos == limit) {
                        return false;
                    }
                    lineStart = pos;
                    lineLength = limit - pos;
                    pos = limit;
                    return true;
                }
                int pending = limit - pos;
                if (pos > 0) {
                    System.arraycopy(buf, pos, buf, 0, pending);
                } else if (pending == buf.length) {
                    buf = Arrays.copyOf(buf, buf.length * 2);
                }
                pos = 0;
                limit = pending;
                scanned = pending;
                int n = in.read(buf, limit, buf.length - limit);
                if (n < 0) {
                    eof = true;
                } else {
                    limit += n;
                }
            }
        }

        byte[] buffer() {
            return buf;
        }

        int start() {
            return lineStart;
        }

        int length() {
            return lineLength;
        }
    }

    /** Buffered standard output whose write failures end the program as a write error. */
    private static final class Output {
        private final byte[] buf = new byte[1 << 16];
        private final OutputStream out;
        private int used;

        Output(OutputStream out) {
            this.out = out;
        }

        void write(byte[] bytes) {
            write(bytes, 0, bytes.length);
        }

        void write(byte[] bytes, int from, int length) {
            if (length > buf.length - used) {
                flush();
                if (length > buf.length) {
                    try {
                        out.write(bytes, from, length);
                    } catch (IOException e) {
                        throw new UncheckedIOException(e);
                    }
                    return;
                }
            }
            System.arraycopy(bytes, from, buf, used, length);
            used += length;
        }

        void writeAscii(String text) {
            write(text.getBytes(StandardCharsets.US_ASCII));
        }

        void newline() {
            if (used == buf.length) {
                flush();
            }
            buf[used++] = '\n';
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
}
