package vexmar.examples;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import vexmar.OnigException;
import vexmar.OnigRegex;
import vexmar.OnigSyntaxType;

/**
 * A grep on Oniguruma: {@code vexmar-grep [OPTION...] PATTERN [FILE...]}, with GNU grep's options,
 * output and exit status (0 a line was selected, 1 none was, 2 an error).
 *
 * <p>Files are read as bytes, regular files mapped a window at a time, other input streamed, and
 * searched as UTF-8 in place with the byte API; what is printed is the bytes read. As GNU grep does
 * in a UTF-8 locale, a file with NUL bytes is binary, and a line with ill-formed UTF-8 is not
 * printed; either gives "binary file matches" on standard error ({@code -a} prints everything as
 * text, {@code -I} skips binary files). Such a line is still searched, each well-formed run of it
 * on its own, so a match never takes in a malformed byte.
 *
 * <p>Syntax: Ruby by default; {@code -E} POSIX extended, {@code -G} the engine's grep syntax (GNU
 * BRE: {@code \+ \? \|}), {@code -P} Perl, {@code -F} the pattern as a literal; {@code --syntax=NAME}
 * names any of the engine's syntaxes.
 */
public final class Grep {
    /** The name in messages: the launcher's, "grep" when it runs under that name. */
    static final String NAME = System.getProperty("vexmar.grep.name", "vexmar-grep");
    private static final String USAGE = "Usage: " + NAME + " [OPTION]... PATTERNS [FILE]...";

    static final Map<String, OnigSyntaxType> SYNTAXES = new LinkedHashMap<>();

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

    /** A command-line mistake: exit status 2 (mostly), with the usage hint unless it is a bad value of an option. */
    static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;
        final boolean withUsage;
        final int status;

        UsageException(String message) {
            this(message, true, 2);
        }

        private UsageException(String message, boolean withUsage, int status) {
            super(message);
            this.withUsage = withUsage;
            this.status = status;
        }

        /** A value GNU grep refuses after parsing, with the message alone (a context length, a count). */
        static UsageException badValue(String message) {
            return new UsageException(message, false, 2);
        }

        /** An argument that is none of an option's choices: GNU grep's argmatch exits with status 1. */
        static UsageException badChoice(String message) {
            return new UsageException(message, true, 1);
        }
    }

    enum BinaryFiles { BINARY, TEXT, WITHOUT_MATCH }

    enum GnuDialect { BASIC, EXTENDED }

    enum ListFiles { NONE, MATCHING, NON_MATCHING }

    /** What a directory operand gets (-d): "Is a directory", a walk (-r), or nothing. */
    enum Directories { READ, RECURSE, SKIP }

    /** The parsed command line. */
    static final class Options {
        final List<String> patterns = new ArrayList<>();
        /** Where each pattern came from, "FILE:LINE" for -f, null for -e and the operand: GNU grep names it in a message. */
        final List<String> patternOrigins = new ArrayList<>();
        boolean patternGiven;
        boolean showHelp;
        boolean showVersion;
        boolean fixed;
        /** -G or -E: GNU grep's basic or extended expressions, translated into the engine's Ruby syntax; else null. */
        GnuDialect gnu;
        OnigSyntaxType syntax = OnigSyntaxType.RUBY;
        boolean ignoreCase;
        boolean wordRegexp;
        boolean lineRegexp;
        boolean invert;
        boolean countOnly;
        boolean lineNumbers;
        boolean byteOffset;
        /** -T: numbers padded and the line after a tab. */
        boolean initialTab;
        /** -Z: a file name is followed by a NUL instead of its separator or newline. */
        boolean nullAfterName;
        boolean lineBuffered;
        /** The name standard input is printed under. */
        String label = "(standard input)";
        /** The line between groups of context, null for none. */
        String groupSeparator = "--";
        boolean onlyMatching;
        boolean quiet;
        boolean noMessages;
        ListFiles listFiles = ListFiles.NONE;
        Boolean withFileName;
        long maxCount = -1;
        int after = -1;
        int before = -1;
        int context = -1;
        String color = "never";
        BinaryFiles binaryFiles = BinaryFiles.BINARY;
        boolean nullData;
        Directories directories = Directories.READ;
        /** -R: links met while walking are followed too. */
        boolean followAllLinks;
        /** -D skip: devices, FIFOs and sockets named on the command line are left out. */
        boolean skipDevices;
        final FileFilter filter = new FileFilter();
        final List<String> files = new ArrayList<>();

        int afterLines() {
            return after >= 0 ? after : Math.max(context, 0);
        }

        int beforeLines() {
            return before >= 0 ? before : Math.max(context, 0);
        }
    }

    private final PrintStream err;
    private final OutputStream out;
    private Options options;
    private Output output;
    private boolean anySelected;
    private boolean anyError;
    private final Set<Object> walking = new HashSet<>();
    /** Standard output's device and inode when it is a regular file that searching it could grow; else null. */
    private Object outputKey;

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
            options = CommandLine.parse(args, warning -> err.println(NAME + ": warning: " + warning));
        } catch (UsageException e) {
            err.println(NAME + ": " + e.getMessage());
            if (e.withUsage) {
                err.println(USAGE);
                err.println("Try '" + NAME + " --help' for more information.");
            }
            return e.status;
        } catch (IOException e) {
            err.println(NAME + ": " + e.getMessage());
            return 2;
        }
        if (options.showVersion || options.showHelp) {
            // Written as any output is, so that a write error is reported and fails the run.
            Output text = new Output(out, false);
            text.write(options.showVersion ? version() : help());
            text.flush();
            return 0;
        }
        boolean nothing = options.patterns.isEmpty() && !options.invert
                || options.invert && options.patterns.equals(List.of("")) && !options.lineRegexp && !options.wordRegexp;
        if ((options.maxCount == 0 || nothing) && options.listFiles != ListFiles.NON_MATCHING) {
            // Nothing can be selected: GNU grep reads nothing then, not even to report a missing file.
            return 1;
        }

        // GNU grep's dialects have their own warnings; the engine's about the translation are not the user's.
        if (options.gnu == null || options.fixed) {
            OnigRegex.setWarningListener((msg, verbose) -> err.println(NAME + ": warning: " + msg));
        }
        LineMatcher matcher;
        try {
            matcher = LineMatcher.compile(options, options.onlyMatching || wantColor(),
                    warning -> err.println(NAME + ": warning: " + warning));
        } catch (OnigException e) {
            err.println(NAME + ": " + e.getDescription());
            return 2;
        } catch (UsageException e) {
            err.println(NAME + ": " + e.getMessage());
            return 2;
        }

        output = new Output(out, options.lineBuffered);
        // Lines written to a file that is also searched would be found again, without end.
        if (!options.quiet && !options.countOnly && options.listFiles == ListFiles.NONE
                && (options.maxCount < 0 || options.maxCount > 1)) {
            outputKey = regularFileKey(Path.of("/dev/stdout"));
        }
        try (matcher) {
            List<String> files = options.files;
            boolean implicitDot = files.isEmpty() && options.directories == Directories.RECURSE;
            if (files.isEmpty()) {
                files.add(implicitDot ? "." : "-");
            }
            boolean names = options.withFileName != null ? options.withFileName : files.size() > 1;
            Colors colors = wantColor() ? Colors.fromEnvironment(warning -> err.println(NAME + ": warning: " + warning))
                    : null;
            FileSearch search = new FileSearch(options, matcher, output, colors, names);
            for (String file : files) {
                if (!grepOperand(search, file, implicitDot)) {
                    break;
                }
            }
            output.flush();
        }
        if (options.quiet && anySelected) {
            return 0;
        }
        return anyError ? 2 : anySelected ? 0 : 1;
    }

    private boolean wantColor() {
        switch (options.color) {
            case "always":
                return true;
            case "auto":
                return Boolean.getBoolean("vexmar.grep.tty") && !"dumb".equals(System.getenv("TERM"));
            default:
                return false;
        }
    }

    /** @return false when the run should end (-q found a line) */
    private boolean grepOperand(FileSearch search, String file, boolean implicitDot) {
        if (file.equals("-")) {
            return grepFile(search, null, options.label);
        }
        Path path = Path.of(file);
        boolean directory = Files.isDirectory(path);
        if (skipped(path, file, directory, implicitDot)) {
            return true;
        }
        if (directory && options.directories == Directories.RECURSE) {
            // As GNU grep: a lone operand gets names only for the files found under it.
            if (options.withFileName == null) {
                search.names(true);
            }
            return walk(search, path, implicitDot ? null : file);
        }
        return grepFile(search, path, file);
    }

    /** Whether an operand is left out without a word: by -d skip, -D skip or the name filters. */
    private boolean skipped(Path path, String file, boolean directory, boolean implicitDot) {
        if (directory) {
            // --exclude-dir holds for a named directory too, -r or not, but not for the default ".".
            return options.directories == Directories.SKIP
                    || !implicitDot && options.filter.skipsDirectory(file, true);
        }
        if (options.skipDevices && isDevice(path)) {
            return true;
        }
        return options.filter.skipsFile(file, true);
    }

    /** A device, FIFO or socket (the link followed); false when it cannot be told, so that opening it reports why. */
    private static boolean isDevice(Path path) {
        try {
            return Files.readAttributes(path, BasicFileAttributes.class).isOther();
        } catch (IOException e) {
            return false;
        }
    }

    /**
     * Searches a directory tree in name order; -r follows links named on the command line only, -R
     * every link. {@code label} is the name the entries are printed under (null: no prefix, for the
     * working folder searched by default).
     */
    private boolean walk(FileSearch search, Path dir, String label) {
        // The directories being walked, by device and inode: with -R a link back up would never end.
        Object key = fileKey(dir);
        if (key != null && !walking.add(key)) {
            if (!options.noMessages) {
                output.flush();
                err.println(NAME + ": " + (label == null ? "." : label) + ": warning: recursive directory loop");
            }
            return true;
        }
        try {
            return walkEntries(search, dir, label);
        } finally {
            walking.remove(key);
        }
    }

    /** A regular file's device and inode (the link followed); null for anything else or when it cannot be told. */
    private static Object regularFileKey(Path path) {
        try {
            BasicFileAttributes a = Files.readAttributes(path, BasicFileAttributes.class);
            return a.isRegularFile() ? a.fileKey() : null;
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    private static Object fileKey(Path dir) {
        try {
            return Files.readAttributes(dir, BasicFileAttributes.class).fileKey();
        } catch (IOException e) {
            return null;
        }
    }

    private boolean walkEntries(FileSearch search, Path dir, String label) {
        List<Path> entries;
        try (Stream<Path> list = Files.list(dir)) {
            entries = list.sorted().collect(Collectors.toList());
        } catch (IOException e) {
            error(label == null ? "." : label, reason(e));
            return true;
        }
        LinkOption[] follow = options.followAllLinks ? new LinkOption[0] : new LinkOption[] {LinkOption.NOFOLLOW_LINKS};
        for (Path entry : entries) {
            String name = entry.getFileName().toString();
            String entryLabel = label == null ? name : label.endsWith("/") ? label + name : label + "/" + name;
            if (Files.isDirectory(entry, follow)) {
                if (!options.filter.skipsDirectory(name, false) && !walk(search, entry, entryLabel)) {
                    return false;
                }
            } else if (Files.isRegularFile(entry, follow) && !options.filter.skipsFile(name, false)) {
                if (!grepFile(search, entry, entryLabel)) {
                    return false;
                }
            } else if (options.followAllLinks && Files.isSymbolicLink(entry) && !Files.exists(entry)
                    && !options.filter.skipsFile(name, false)) {
                // -R follows every link: one that leads nowhere is an error, as in GNU grep.
                error(entryLabel, "No such file or directory");
            }
        }
        return true;
    }

    /** @return false when the run should end */
    private boolean grepFile(FileSearch search, Path path, String label) {
        try {
            if (path != null && Files.isDirectory(path)) {
                error(label, "Is a directory");
                search.unreadable(label);
                return true;
            }
            if (outputKey != null && outputKey.equals(regularFileKey(path == null ? Path.of("/dev/stdin") : path))) {
                error(label, "input file is also the output");
                return true;
            }
            FileSearch.Outcome outcome = search.search(path, label);
            if (outcome.binaryMatches) {
                output.flush();
                err.println(NAME + ": " + label + ": binary file matches");
            }
            if (outcome.selected) {
                anySelected = true;
                if (options.quiet) {
                    return false;
                }
            }
            if (outcome.error != null) {
                error(label, outcome.error);
            }
        } catch (IOException e) {
            error(label, reason(e));
        }
        return true;
    }

    static String reason(IOException e) {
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

    /** Reports a failure on one file; the other files are still searched. -s silences it, not its status. */
    private void error(String label, String message) {
        anyError = true;
        if (options.noMessages) {
            return;
        }
        // Lines already selected come out before the message, as on a terminal.
        output.flush();
        err.println(NAME + ": " + label + ": " + message);
    }

    /**
     * The first line ends in the version of GNU grep whose options, output and status this follows
     * (what scripts that check a grep's version read).
     */
    private static String version() {
        return NAME + " (vexmar; Oniguruma " + OnigRegex.onig_version() + "; the interface of GNU grep) 3.8\n"
                + "Searches with the Oniguruma regular expression engine through the vexmar library.\n";
    }

    private static String help() {
        java.io.ByteArrayOutputStream text = new java.io.ByteArrayOutputStream();
        PrintStream stdout = new PrintStream(text, true, StandardCharsets.UTF_8);
        stdout.println(USAGE);
        stdout.println("Search each FILE (standard input for none or '-') for lines that match PATTERNS,");
        stdout.println("Oniguruma regular expressions; text is read as UTF-8.");
        stdout.println();
        stdout.println("Pattern selection and interpretation:");
        stdout.println("  -E, --extended-regexp    POSIX extended syntax");
        stdout.println("  -G, --basic-regexp       the engine's grep syntax (GNU basic regular expressions)");
        stdout.println("  -P, --perl-regexp        Perl syntax");
        stdout.println("  -F, --fixed-strings      PATTERNS are strings");
        stdout.println("      --syntax=NAME        pattern syntax: " + String.join(", ", SYNTAXES.keySet())
                + " (default ruby)");
        stdout.println("  -e, --regexp=PATTERNS    use PATTERNS for matching");
        stdout.println("  -f, --file=FILE          take PATTERNS from FILE");
        stdout.println("  -i, -y, --ignore-case    ignore case distinctions");
        stdout.println("      --no-ignore-case     do not ignore case distinctions (default)");
        stdout.println("  -w, --word-regexp        match only whole words");
        stdout.println("  -x, --line-regexp        match only whole lines");
        stdout.println("  -z, --null-data          a data line ends in 0 byte, not newline");
        stdout.println();
        stdout.println("Output control:");
        stdout.println("  -v, --invert-match       select non-matching lines");
        stdout.println("  -m, --max-count=NUM      stop after NUM selected lines");
        stdout.println("  -b, --byte-offset        print the byte offset with output lines");
        stdout.println("  -n, --line-number        print line number with output lines");
        stdout.println("      --line-buffered      flush output on every line");
        stdout.println("  -H, --with-filename      print file name with output lines");
        stdout.println("  -h, --no-filename        suppress the file name prefix on output");
        stdout.println("      --label=LABEL        use LABEL as the standard input file name prefix");
        stdout.println("  -o, --only-matching      show only nonempty parts of lines that match");
        stdout.println("  -q, --quiet, --silent    suppress all normal output");
        stdout.println("  -s, --no-messages        suppress error messages");
        stdout.println("  -a, --text               equivalent to --binary-files=text");
        stdout.println("  -I                       equivalent to --binary-files=without-match");
        stdout.println("      --binary-files=TYPE  binary, text or without-match");
        stdout.println("  -d, --directories=ACTION  how to handle directories;");
        stdout.println("                           ACTION is 'read', 'recurse', or 'skip'");
        stdout.println("  -D, --devices=ACTION     how to handle devices, FIFOs and sockets;");
        stdout.println("                           ACTION is 'read' or 'skip'");
        stdout.println("  -r, --recursive          search directories; follow links on the command line");
        stdout.println("  -R, --dereference-recursive  likewise, following all links");
        stdout.println("      --include=GLOB       search only files that match GLOB (a file pattern)");
        stdout.println("      --exclude=GLOB       skip files that match GLOB");
        stdout.println("      --exclude-from=FILE  skip files that match any file pattern from FILE");
        stdout.println("      --exclude-dir=GLOB   skip directories that match GLOB");
        stdout.println("  -L, --files-without-match  print only names of FILEs with no selected lines");
        stdout.println("  -l, --files-with-matches print only names of FILEs with selected lines");
        stdout.println("  -c, --count              print only a count of selected lines per FILE");
        stdout.println("  -T, --initial-tab        make tabs line up (if needed)");
        stdout.println("  -Z, --null               print 0 byte after FILE name");
        stdout.println("  -U, --binary             accepted; lines are never stripped of CR");
        stdout.println("  -u, --unix-byte-offsets  obsolete, does nothing");
        stdout.println();
        stdout.println("Context control:");
        stdout.println("  -B, --before-context=NUM print NUM lines of leading context");
        stdout.println("  -A, --after-context=NUM  print NUM lines of trailing context");
        stdout.println("  -C, --context=NUM        print NUM lines of output context");
        stdout.println("  -NUM                     same as --context=NUM");
        stdout.println("      --group-separator=SEP  print SEP on line between matches with context");
        stdout.println("      --no-group-separator  do not print separator for matches with context");
        stdout.println("      --color[=WHEN], --colour[=WHEN]  WHEN is 'always', 'never', or 'auto'");
        stdout.println();
        stdout.println("Other:");
        stdout.println("  -V, --version            print the version and exit");
        stdout.println("      --help               print this help and exit");
        stdout.println();
        stdout.println("Exit status: 0 when a line was selected, 1 when none was, 2 after an error.");
        stdout.println("Report bugs to the vexmar project.");
        stdout.flush();
        return text.toString(StandardCharsets.UTF_8);
    }
}
