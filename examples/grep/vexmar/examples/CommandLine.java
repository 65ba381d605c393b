package vexmar.examples;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.function.Consumer;
import vexmar.OnigSyntaxType;
import vexmar.examples.Grep.BinaryFiles;
import vexmar.examples.Grep.Directories;
import vexmar.examples.Grep.ListFiles;
import vexmar.examples.Grep.Options;
import vexmar.examples.Grep.UsageException;

/** GNU grep's command line: options and operands in any order, "--" ends the options. */
final class CommandLine {
    private enum Arg { NONE, REQUIRED, OPTIONAL }

    /**
     * Long options in GNU grep's order: an abbreviation stands for the first that it begins, and
     * the list of an ambiguous one's possibilities follows it.
     */
    private static final List<String> LONG = List.of(
            "basic-regexp", "extended-regexp", "fixed-regexp", "fixed-strings", "perl-regexp", "after-context",
            "before-context", "binary-files", "byte-offset", "context", "color", "colour", "count", "devices",
            "directories", "exclude", "exclude-from", "exclude-dir", "file", "files-with-matches",
            "files-without-match", "group-separator", "help", "include", "ignore-case", "no-ignore-case",
            "initial-tab", "label", "line-buffered", "line-number", "line-regexp", "max-count", "no-filename",
            "no-group-separator", "no-messages", "null", "null-data", "only-matching", "quiet", "recursive",
            "dereference-recursive", "regexp", "invert-match", "silent", "text", "binary", "unix-byte-offsets",
            "version", "with-filename", "word-regexp", "syntax");

    /** The long options that take a value; --color's is optional. */
    private static final Set<String> WITH_VALUE = Set.of(
            "after-context", "before-context", "binary-files", "context", "devices", "directories", "exclude",
            "exclude-from", "exclude-dir", "file", "group-separator", "include", "label", "max-count",
            "regexp", "syntax");

    /** Long names of one option, with the name that {@link #apply} knows it by. */
    private static final Map<String, String> SAME = Map.of("colour", "color", "silent", "quiet",
            "fixed-regexp", "fixed-strings");

    /** Short options that take a value, and the long option each stands for. */
    private static final Map<Character, String> SHORT_WITH_VALUE = Map.of(
            'e', "regexp", 'f', "file", 'm', "max-count", 'A', "after-context", 'B', "before-context",
            'C', "context", 'd', "directories", 'D', "devices");

    /** Short options without a value. */
    private static final Map<Character, String> SHORT = Map.ofEntries(
            Map.entry('E', "extended-regexp"), Map.entry('G', "basic-regexp"), Map.entry('P', "perl-regexp"),
            Map.entry('F', "fixed-strings"), Map.entry('i', "ignore-case"), Map.entry('y', "ignore-case"),
            Map.entry('w', "word-regexp"), Map.entry('x', "line-regexp"), Map.entry('z', "null-data"),
            Map.entry('v', "invert-match"), Map.entry('n', "line-number"), Map.entry('H', "with-filename"),
            Map.entry('h', "no-filename"), Map.entry('o', "only-matching"), Map.entry('q', "quiet"),
            Map.entry('s', "no-messages"), Map.entry('a', "text"), Map.entry('I', "binary-files=without-match"),
            Map.entry('r', "recursive"), Map.entry('R', "dereference-recursive"),
            Map.entry('L', "files-without-match"), Map.entry('l', "files-with-matches"), Map.entry('c', "count"),
            Map.entry('Z', "null"), Map.entry('b', "byte-offset"), Map.entry('T', "initial-tab"),
            Map.entry('u', "unix-byte-offsets"), Map.entry('U', "binary"), Map.entry('V', "version"));

    /** The digits GNU grep keeps of -NUM: its buffer's room for the largest intmax_t, sign and NUL included. */
    private static final int MAX_CONTEXT_DIGITS = 21;

    private CommandLine() {
    }

    /**
     * @param warn takes a warning about an option that still works
     * @return the options; with --help or --version, the rest may be missing
     * @throws IOException when a pattern file cannot be read
     */
    static Options parse(String[] args, Consumer<String> warn) throws UsageException, IOException {
        Options o = new Options();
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
                String name = longName(arg, arg.substring(2, eq < 0 ? arg.length() : eq));
                String value = eq < 0 ? null : arg.substring(eq + 1);
                Arg kind = SAME.getOrDefault(name, name).equals("color") ? Arg.OPTIONAL
                        : WITH_VALUE.contains(name) ? Arg.REQUIRED : Arg.NONE;
                if (kind == Arg.NONE && value != null) {
                    throw new UsageException("option '--" + name + "' doesn't allow an argument");
                }
                if (kind == Arg.REQUIRED && value == null) {
                    if (++i == args.length) {
                        throw new UsageException("option '--" + name + "' requires an argument");
                    }
                    value = args[i];
                }
                apply(o, SAME.getOrDefault(name, name), value, warn);
            } else {
                for (int k = 1; k < arg.length(); k++) {
                    char c = arg.charAt(k);
                    if (isDigit(c)) {
                        // -NUM: the digits in a row in one argument are a number for --context.
                        int end = k;
                        while (end < arg.length() && isDigit(arg.charAt(end))) {
                            end++;
                        }
                        apply(o, "context", contextDigits(arg.substring(k, end)), warn);
                        k = end - 1;
                        continue;
                    }
                    String name = SHORT_WITH_VALUE.get(c);
                    if (name != null) {
                        String value;
                        if (k + 1 < arg.length()) {
                            value = arg.substring(k + 1);
                        } else if (++i < args.length) {
                            value = args[i];
                        } else {
                            throw new UsageException("option requires an argument -- '" + c + "'");
                        }
                        apply(o, name, value, warn);
                        break;
                    }
                    name = SHORT.get(c);
                    if (name == null) {
                        String option = arg.substring(k, arg.offsetByCodePoints(k, 1));
                        throw new UsageException("invalid option -- '" + option + "'");
                    }
                    int eq = name.indexOf('=');
                    apply(o, eq < 0 ? name : name.substring(0, eq), eq < 0 ? null : name.substring(eq + 1), warn);
                }
            }
        }
        if (o.showVersion || o.showHelp) {
            return o;
        }
        if (!o.patternGiven) {
            if (operands.isEmpty()) {
                throw new UsageException("no PATTERN given");
            }
            addPatterns(o, operands.remove(0));
        }
        o.files.addAll(operands);
        return o;
    }

    /**
     * The long option that {@code name} names or abbreviates, as getopt_long finds it: an exact name,
     * else the first one it begins, unless another it begins is a different option.
     */
    private static String longName(String arg, String name) throws UsageException {
        if (LONG.contains(name)) {
            return name;
        }
        String first = null;
        List<String> possibilities = new ArrayList<>();
        boolean ambiguous = false;
        for (String candidate : LONG) {
            if (!candidate.startsWith(name)) {
                continue;
            }
            if (first == null) {
                first = candidate;
                possibilities.add(candidate);
            } else if (!SAME.getOrDefault(candidate, candidate).equals(SAME.getOrDefault(first, first))) {
                ambiguous = true;
                possibilities.add(candidate);
            }
        }
        if (first == null) {
            throw new UsageException("unrecognized option '" + arg + "'");
        }
        if (ambiguous) {
            StringBuilder message = new StringBuilder("option '" + arg + "' is ambiguous; possibilities:");
            for (String p : possibilities) {
                message.append(" '--").append(p).append('\'');
            }
            throw new UsageException(message.toString());
        }
        return first;
    }

    private static void apply(Options o, String name, String value, Consumer<String> warn)
            throws UsageException, IOException {
        switch (name) {
            case "help":
                o.showHelp = true;
                break;
            case "version":
                o.showVersion = true;
                break;
            case "syntax":
                OnigSyntaxType named = Grep.SYNTAXES.get(value);
                if (named == null) {
                    throw new UsageException("unknown syntax '" + value + "'; one of: "
                            + String.join(", ", Grep.SYNTAXES.keySet()));
                }
                syntax(o, named, null);
                break;
            case "extended-regexp":
                syntax(o, OnigSyntaxType.POSIX_EXTENDED, Grep.GnuDialect.EXTENDED);
                break;
            case "basic-regexp":
                syntax(o, OnigSyntaxType.GREP, Grep.GnuDialect.BASIC);
                break;
            case "perl-regexp":
                syntax(o, OnigSyntaxType.PERL, null);
                break;
            case "fixed-strings":
                o.fixed = true;
                break;
            case "regexp":
                addPatterns(o, value);
                break;
            case "file":
                readPatternFile(o, value);
                break;
            case "ignore-case":
                o.ignoreCase = true;
                break;
            case "no-ignore-case":
                o.ignoreCase = false;
                break;
            case "word-regexp":
                o.wordRegexp = true;
                break;
            case "line-regexp":
                o.lineRegexp = true;
                break;
            case "null-data":
                o.nullData = true;
                break;
            case "invert-match":
                o.invert = true;
                break;
            case "max-count":
                o.maxCount = number(value, "invalid max count");
                break;
            case "line-number":
                o.lineNumbers = true;
                break;
            case "with-filename":
                o.withFileName = true;
                break;
            case "no-filename":
                o.withFileName = false;
                break;
            case "only-matching":
                o.onlyMatching = true;
                break;
            case "quiet":
                o.quiet = true;
                break;
            case "no-messages":
                o.noMessages = true;
                break;
            case "text":
                o.binaryFiles = BinaryFiles.TEXT;
                break;
            case "binary-files":
                switch (value) {
                    case "binary": o.binaryFiles = BinaryFiles.BINARY; break;
                    case "text": o.binaryFiles = BinaryFiles.TEXT; break;
                    case "without-match": o.binaryFiles = BinaryFiles.WITHOUT_MATCH; break;
                    default: throw UsageException.badValue("unknown binary-files type");
                }
                break;
            case "recursive":
                o.directories = Directories.RECURSE;
                break;
            case "dereference-recursive":
                o.directories = Directories.RECURSE;
                o.followAllLinks = true;
                break;
            case "directories":
                o.directories = Directories.valueOf(argument("--directories", value, "read", "recurse", "skip")
                        .toUpperCase(Locale.ROOT));
                break;
            case "devices":
                if (!value.equals("read") && !value.equals("skip")) {
                    throw UsageException.badValue("unknown devices method");
                }
                o.skipDevices = value.equals("skip");
                break;
            case "exclude-from":
                for (String glob : lines(value)) {
                    // As GNU grep: trailing blanks are not part of a glob, blank lines are none.
                    String trimmed = glob.replaceFirst("[ \\t\\x0B\\f\\r]+$", "");
                    if (!trimmed.isEmpty()) {
                        o.filter.exclude(trimmed);
                    }
                }
                break;
            case "include":
                o.filter.include(value);
                break;
            case "exclude":
                o.filter.exclude(value);
                break;
            case "exclude-dir":
                // As GNU grep: "sub/" names the directory "sub".
                o.filter.excludeDir(value.length() > 1 ? value.replaceFirst("(?<=.)/+$", "") : value);
                break;
            case "null":
                o.nullAfterName = true;
                break;
            case "byte-offset":
                o.byteOffset = true;
                break;
            case "initial-tab":
                o.initialTab = true;
                break;
            case "label":
                o.label = value;
                break;
            case "group-separator":
                o.groupSeparator = value;
                break;
            case "no-group-separator":
                o.groupSeparator = null;
                break;
            case "line-buffered":
                o.lineBuffered = true;
                break;
            case "unix-byte-offsets":
                // GNU grep still takes it, and has it do nothing.
                warn.accept("--unix-byte-offsets (-u) is obsolete");
                break;
            case "binary":
                // Lines are never stripped of a carriage return here, as on any POSIX system.
                break;
            case "files-without-match":
                o.listFiles = ListFiles.NON_MATCHING;
                break;
            case "files-with-matches":
                o.listFiles = ListFiles.MATCHING;
                break;
            case "count":
                o.countOnly = true;
                break;
            case "after-context":
                o.after = contextLength(value);
                break;
            case "before-context":
                o.before = contextLength(value);
                break;
            case "context":
                o.context = contextLength(value);
                break;
            case "color":
                o.color = color(value);
                break;
            default:
                throw new AssertionError(name);
        }
    }

    /**
     * The one of {@code choices} that {@code value} names or, alone, begins, as GNU grep's argmatch
     * takes an option's argument.
     */
    private static String argument(String option, String value, String... choices) throws UsageException {
        List<String> begun = new ArrayList<>();
        for (String choice : choices) {
            if (choice.equals(value)) {
                return choice;
            }
            if (choice.startsWith(value)) {
                begun.add(choice);
            }
        }
        if (begun.size() == 1) {
            return begun.get(0);
        }
        StringBuilder message = new StringBuilder(begun.isEmpty() ? "invalid" : "ambiguous")
                .append(" argument \u2018").append(value).append("\u2019 for \u2018").append(option)
                .append("\u2019\nValid arguments are:");
        for (String choice : choices) {
            message.append("\n  - \u2018").append(choice).append('\u2019');
        }
        throw UsageException.badChoice(message.toString());
    }

    /** The last syntax option wins, over -F too. */
    private static void syntax(Options o, OnigSyntaxType syntax, Grep.GnuDialect gnu) {
        o.syntax = syntax;
        o.gnu = gnu;
        o.fixed = false;
    }

    private static String color(String value) throws UsageException {
        if (value == null) {
            return "auto";
        }
        switch (value) {
            case "always": case "yes": case "force":
                return "always";
            case "never": case "no": case "none":
                return "never";
            case "auto": case "tty": case "if-tty":
                return "auto";
            default:
                throw new UsageException("invalid argument '" + value + "' for '--color'");
        }
    }

    private static long number(String value, String message) throws UsageException {
        Long n = integer(value);
        if (n == null) {
            throw UsageException.badValue(message);
        }
        // A negative count means no limit, as in GNU grep.
        return n < 0 ? -1 : n;
    }

    private static int contextLength(String value) throws UsageException {
        Long n = integer(value);
        if (n == null || n < 0) {
            throw UsageException.badValue(value + ": invalid context length argument");
        }
        return (int) Math.min(n, Integer.MAX_VALUE);
    }

    /**
     * {@code value} as GNU grep reads a number (strtoimax on the whole argument: blanks before it, a
     * sign), one too large held at a long's bound; null when it is not a number.
     */
    private static Long integer(String value) {
        String number = value.stripLeading();
        if (!number.matches("[+-]?[0-9]+")) {
            return null;
        }
        try {
            return Long.parseLong(number);
        } catch (NumberFormatException e) {
            return number.startsWith("-") ? Long.MIN_VALUE : Long.MAX_VALUE;
        }
    }

    /**
     * The digits of -NUM as GNU grep reads them: leading zeros dropped, and past the digits of the
     * largest number it holds (21), the ones seen so far and "...", which then fails as a length.
     */
    private static String contextDigits(String digits) {
        String kept = digits.replaceFirst("^0+(?=.)", "");
        return kept.length() > MAX_CONTEXT_DIGITS ? kept.substring(0, MAX_CONTEXT_DIGITS) + "..." : kept;
    }

    private static boolean isDigit(int c) {
        return c >= '0' && c <= '9';
    }

    /** As in GNU grep, each line of a pattern argument is a pattern of its own. */
    private static void addPatterns(Options o, String text) {
        o.patternGiven = true;
        for (String p : text.split("\n", -1)) {
            o.patterns.add(p);
            o.patternOrigins.add(null);
        }
    }

    private static void readPatternFile(Options o, String file) throws IOException {
        List<String> lines = lines(file);
        for (int k = 0; k < lines.size(); k++) {
            o.patterns.add(lines.get(k));
            o.patternOrigins.add(file + ":" + (k + 1));
        }
        o.patternGiven = true;
    }

    /** The lines of {@code file} ("-": standard input), none for an empty one. */
    private static List<String> lines(String file) throws IOException {
        byte[] bytes;
        try {
            bytes = file.equals("-") ? System.in.readAllBytes() : Files.readAllBytes(Path.of(file));
        } catch (NoSuchFileException e) {
            throw new IOException(file + ": No such file or directory", e);
        }
        String text = new String(bytes, StandardCharsets.UTF_8);
        if (text.isEmpty()) {
            return List.of();
        }
        if (text.endsWith("\n")) {
            text = text.substring(0, text.length() - 1);
        }
        return Arrays.asList(text.split("\n", -1));
    }
}
