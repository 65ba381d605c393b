package vexmar;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Runs bin/vexmar-grep as a child process on a small fixture and compares it with GNU grep -E,
 * where Ruby syntax and POSIX extended syntax agree, byte for byte: standard output, standard
 * error (program name aside) and exit status. The child JVM runs with -Xcheck:jni.
 */
class GrepTest {
    private static final Pattern JNI_PROBLEM =
            Pattern.compile("WARNING in native method|FATAL ERROR in native method|JNI call made|hs_err_pid");

    private static final String POEM = String.join("\n",
            "The colour of the sea",
            "the color of the sky",
            "COLOUR and Colour, colours",
            "Then 12 boats and 7 gulls, 2024-05-01",
            "abab cdcd abcd",
            "café, naïve, ÉTÉ été Été",
            "Ελληνικά и Русский",
            "emoji \uD83D\uDE00b\uD83D\uDE00bb end",
            "a\uD83D\uDE00b and a\uD83D\uDE01c",
            "trailing spaces   ",
            "crlf line colo\r",
            "",
            "-dash at start",
            "no trailing newline here, so") /* no final newline */;

    private static final String NOTES = "Theory of colour\n1 note\nnothing here\n";

    /** Lines for the syntax probes: each probe pattern means something else in some syntax. */
    private static final String SYNTAX_LINES = "a+b\naab\na.c\nabc\nx1y\nxdy\nfoo|bar\nbar\n(ab)\nab\n1f\nx\ty\n";

    /** Lines with ill-formed UTF-8 (Latin-1, a lone continuation, an encoded surrogate, an overlong form) among good ones. */
    private static final byte[] LATIN1 = latin1();

    /** NUL-terminated records for -z, some with newlines inside. */
    private static final String RECORDS = "ab one\nbc two\0bx three\0cab\nab\0plain\0";

    /**
     * 99 bytes with tabs and an empty line: -T pads offsets to the digits of 99 and line numbers to
     * those of 100, the most lines 99 bytes can hold.
     */
    private static final String TABS = tabs();

    private static String tabs() {
        String lines = "name\tcolour\n\n\tindented colour\n";
        String last = " colour\n";
        return lines + "x".repeat(99 - lines.length() - last.length()) + last;
    }

    private static final String CONTEXT = "a1\nb\na2\na3\nc\nd\ne\na4\nf\ng\nh\ni\na5\n";

    private static String windowText;

    private static byte[] latin1() {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[][] lines = {
            "caf\u00e9 \u00ff colour".getBytes(StandardCharsets.ISO_8859_1),
            {'f', (byte) 0xff, 'c'},
            {'f', (byte) 0xc3, 'c'},
            "plain".getBytes(StandardCharsets.US_ASCII),
            "colour \u00e9t\u00e9".getBytes(StandardCharsets.UTF_8),
            {'a', 'b', (byte) 0xed, (byte) 0xa0, (byte) 0x80, ' ', 'c', 'o', 'l', 'o', 'u', 'r'},
            {'o', 'v', 'e', 'r', (byte) 0xc0, (byte) 0xaf, 'c', ' ', 'a', 'b'},
            {(byte) 0x80, 'c', 'o', 'l', 'o', 'u', 'r', ' ', 'f', 'c', (byte) 0xe2, (byte) 0x82},
            "last plain line".getBytes(StandardCharsets.US_ASCII),
        };
        for (byte[] line : lines) {
            bytes.writeBytes(line);
            bytes.write('\n');
        }
        return bytes.toByteArray();
    }

    /** What bin/vexmar-grep reads from its environment besides JAVA and JAVA_HOME. */
    private static final Set<String> LAUNCHER_SETTINGS = Set.of("VEXMAR_BUILD_DIR", "VEXMAR_LIBRARY", "VEXMAR_JAR",
            "VEXMAR_EXAMPLES_JAR", "VEXMAR_JAVA_OPTIONS");

    @TempDir
    static Path dir;

    private static Path launcher;
    private static Path sourceDir;
    private static Path buildDir;
    private static boolean gnuGrep;

    @BeforeAll
    static void writeFixture() throws IOException, InterruptedException {
        TestEnvironment.assumeChildProcesses();
        sourceDir = Path.of(System.getProperty("vexmar.source.dir")).toRealPath();
        buildDir = Path.of(System.getProperty("vexmar.build.dir")).toAbsolutePath();
        launcher = sourceDir.resolve("bin/vexmar-grep");
        assertTrue(Files.isRegularFile(buildDir.resolve("vexmar-examples.jar")),
                "vexmar-examples.jar missing from " + buildDir + ": build all targets first");

        Files.writeString(dir.resolve("poem.txt"), POEM, StandardCharsets.UTF_8);
        Files.writeString(dir.resolve("notes.txt"), NOTES, StandardCharsets.UTF_8);
        Files.writeString(dir.resolve("empty.txt"), "");
        Files.writeString(dir.resolve("syntax.txt"), SYNTAX_LINES);
        Files.createDirectories(dir.resolve("subdir"));
        Files.write(dir.resolve("binary.bin"), "ab first\nx\0y ab\nlast ab\n".getBytes(StandardCharsets.UTF_8));
        Files.write(dir.resolve("latin1.txt"), LATIN1);
        Files.write(dir.resolve("records.bin"), RECORDS.getBytes(StandardCharsets.UTF_8));
        Files.writeString(dir.resolve("context.txt"), CONTEXT);
        Files.writeString(dir.resolve("tabs.txt"), TABS);
        Files.writeString(dir.resolve("patterns.txt"), "colour\nsea\n");
        Files.writeString(dir.resolve("globs.txt"), "a*  \n\n*.log\n");
        Files.createDirectories(dir.resolve("tree/sub/deeper"));
        Files.writeString(dir.resolve("tree/a.txt"), "hit a\n");
        Files.writeString(dir.resolve("tree/b.log"), "hit b\n");
        Files.writeString(dir.resolve("tree/sub/c.txt"), "hit c\nmiss\n");
        Files.writeString(dir.resolve("tree/sub/d.md"), "hit d\n");
        Files.writeString(dir.resolve("tree/sub/deeper/e.txt"), "nothing\n");
        Files.writeString(dir.resolve("tree/sub/deeper/g.txt"), "hit g\n");
        // A second "sub", one level further down, for --exclude-dir.
        Files.createDirectories(dir.resolve("tree/other/sub"));
        Files.writeString(dir.resolve("tree/other/sub/h.txt"), "hit h\n");
        Files.writeString(dir.resolve("tree/other/i.txt"), "hit i\n");
        Files.createDirectories(dir.resolve("looped/d"));
        Files.writeString(dir.resolve("looped/d/f.txt"), "hit f\n");
        Files.createSymbolicLink(dir.resolve("looped/d/up"), Path.of(".."));
        Files.writeString(dir.resolve("badpatterns.txt"), "1\n2[[\n3\n4[[\n2[[\n");
        // A NUL past GNU grep's first reads (96 KiB): the lines before it are text.
        Files.writeString(dir.resolve("latenul.bin"), "xxx\n" + "yyy\n".repeat(100_000) + "z\n\0");
        Files.createDirectories(dir.resolve("dangling"));
        Files.writeString(dir.resolve("dangling/a.txt"), "hit a\n");
        Files.createSymbolicLink(dir.resolve("dangling/gone.txt"), Path.of("nowhere"));

        // More than one mapped window of the grep's (8 MB), and more than its 1 MB stream buffer.
        StringBuilder window = new StringBuilder();
        for (int i = 0; window.length() < 9_000_000; i++) {
            window.append("row ").append(i).append(i % 50_000 == 0 ? " colour" : " plain").append(" text é\n");
        }
        Files.writeString(dir.resolve("window.txt"), window, StandardCharsets.UTF_8);
        windowText = window.toString();

        // Lines that straddle the reader's buffer boundaries, and one line longer than its buffer.
        StringBuilder big = new StringBuilder();
        for (int i = 0; i < 6000; i++) {
            big.append("line ").append(i).append(i % 7 == 0 ? " colour" : " plain").append(" é\uD83D\uDE00\n");
            if (i == 3000) {
                big.append("colour ").append("x".repeat(200_000)).append(" color 42\n");
            }
        }
        Files.writeString(dir.resolve("long.txt"), big, StandardCharsets.UTF_8);

        try {
            gnuGrep = new String(exec(List.of("grep", "--version"), null, Map.of()).out, StandardCharsets.UTF_8)
                    .startsWith("grep (GNU grep)");
        } catch (IOException e) {
            gnuGrep = false;
        }
    }

    private static final class Result {
        final int status;
        final byte[] out;
        final byte[] err;

        Result(int status, byte[] out, byte[] err) {
            this.status = status;
            this.out = out;
            this.err = err;
        }

        String out() {
            return new String(out, StandardCharsets.UTF_8);
        }

        String err() {
            return new String(err, StandardCharsets.UTF_8);
        }
    }

    private static Result exec(List<String> command, String stdin, Map<String, String> env)
            throws IOException, InterruptedException {
        return exec(command, stdin, env, null);
    }

    /** Runs a command in the fixture folder; standard output goes to {@code stdoutFile} when not null. */
    private static Result exec(List<String> command, String stdin, Map<String, String> env, Path stdoutFile)
            throws IOException, InterruptedException {
        ProcessBuilder pb = new ProcessBuilder(command).directory(dir.toFile());
        // The test runner's own settings of these would override the launcher's build tree.
        pb.environment().keySet().removeIf(k -> k.startsWith("GREP_") || k.startsWith("LC_") || k.equals("LANG")
                || LAUNCHER_SETTINGS.contains(k));
        pb.environment().put("LC_ALL", "C.UTF-8");
        pb.environment().putAll(env);
        Path in = Files.createTempFile(dir, "stdin", ".txt");
        Path out = Files.createTempFile(dir, "stdout", ".txt");
        Path err = Files.createTempFile(dir, "stderr", ".txt");
        try {
            Files.writeString(in, stdin == null ? "" : stdin, StandardCharsets.UTF_8);
            pb.redirectInput(in.toFile()).redirectError(err.toFile())
                    .redirectOutput((stdoutFile != null ? stdoutFile : out).toFile());
            Process p = pb.start();
            if (!p.waitFor(60, TimeUnit.SECONDS)) {
                p.destroyForcibly();
                throw new AssertionError("timed out: " + command);
            }
            return new Result(p.exitValue(), Files.readAllBytes(out), Files.readAllBytes(err));
        } finally {
            Files.delete(in);
            Files.delete(out);
            Files.delete(err);
        }
    }

    /** The launcher's environment for the build tree {@code build}, which provides all it needs. */
    private static Map<String, String> grepEnv(Path build) {
        Map<String, String> env = new LinkedHashMap<>();
        env.put("VEXMAR_BUILD_DIR", build.toString());
        String java = System.getProperty("vexmar.test.java");
        env.put("JAVA", java != null && !java.isEmpty() ? java
                : Path.of(System.getProperty("java.home"), "bin", "java").toString());
        env.put("VEXMAR_JAVA_OPTIONS", "-Xcheck:jni");
        return env;
    }

    /** The launcher's environment for the library under test, which need not be the build tree's. */
    private static Map<String, String> grepEnv() {
        Map<String, String> env = grepEnv(buildDir);
        env.put("VEXMAR_LIBRARY", ChildJvm.property("vexmar.library.path"));
        return env;
    }

    private static Result vexmarGrep(String stdin, List<String> args) throws IOException, InterruptedException {
        return vexmarGrep(stdin, grepEnv(), args);
    }

    private static Result vexmarGrep(String stdin, Map<String, String> env, List<String> args)
            throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(launcher.toString());
        command.addAll(args);
        Result r = exec(command, stdin, env);
        assertFalse(JNI_PROBLEM.matcher(r.out() + r.err()).find(), () -> "JNI problem:\n" + r.out() + r.err());
        return r;
    }

    private static Result vexmarGrep(String... args) throws IOException, InterruptedException {
        return vexmarGrep(null, Arrays.asList(args));
    }

    static Stream<Arguments> sameAsGnuGrepE() {
        return Stream.of(
                gnu("colou?r", "poem.txt"),
                gnu("-n", "colou?r", "poem.txt"),
                gnu("-i", "colou?r", "poem.txt"),
                gnu("-in", "colou?r", "poem.txt", "notes.txt"),
                gnu("colou?r", "poem.txt", "-n"),
                gnu("-c", "colou?r", "poem.txt", "notes.txt", "empty.txt"),
                gnu("-v", "colou?r", "poem.txt"),
                gnu("-vn", "^The", "poem.txt", "notes.txt"),
                gnu("-vc", "e", "poem.txt", "notes.txt", "empty.txt"),
                gnu("-h", "^The", "poem.txt", "notes.txt"),
                gnu("-H", "so$", "poem.txt"),
                gnu("-hH", "^The", "poem.txt"),
                gnu("-Hh", "^The", "poem.txt", "notes.txt"),
                gnu("-n", "colo.$", "poem.txt"),
                gnu("-n", " +$", "poem.txt"),
                gnu("-n", "", "poem.txt"),
                gnu("-n", "--", "-dash", "poem.txt"),
                gnu("-o", "[0-9]+", "poem.txt"),
                gnu("-on", "[0-9]+", "poem.txt", "notes.txt"),
                gnu("-co", "[0-9]+", "poem.txt"),
                gnu("-o", "(ab|cd)+", "poem.txt"),
                gnu("-o", "^.", "poem.txt"),
                gnu("-o", "[[:alpha:]]+", "poem.txt"),
                gnu("-io", "été", "poem.txt"),
                // Only empty matches: the line is selected, nothing is printed.
                gnu("-o", "x*", "poem.txt"),
                // Empty matches between surrogate pairs are stepped over a whole character at a time.
                gnu("-on", "b*", "poem.txt"),
                gnu("-o", "a.[bc]", "poem.txt"),
                gnu("-ov", "colou?r", "poem.txt"),
                gnu("zzz", "poem.txt"),
                gnu("-c", "zzz", "poem.txt", "notes.txt"),
                gnu("-c", "", "empty.txt"),
                gnu("-n", "colou?r", "long.txt"),
                gnu("-c", "[0-9]+", "long.txt"),
                gnu("-on", "col(ou|o)r [0-9]*", "long.txt"),
                // Errors on some files: the others are still searched, and the status is 2.
                gnu("colou?r", "poem.txt", "nosuch.txt", "notes.txt"),
                gnu("-c", "colou?r", "subdir", "notes.txt"),
                gnuStdin(POEM, "-n", "colou?r"),
                gnuStdin(POEM, "-H", "colou?r", "-"),
                gnuStdin(NOTES, "-c", "colou?r", "-", "poem.txt"));
    }

    private static Arguments gnu(String... args) {
        return Arguments.of(null, Arrays.asList(args));
    }

    private static Arguments gnuStdin(String stdin, String... args) {
        return Arguments.of(stdin, Arrays.asList(args));
    }

    @ParameterizedTest(name = "{1}")
    @MethodSource
    void sameAsGnuGrepE(String stdin, List<String> args) throws IOException, InterruptedException {
        assumeTrue(gnuGrep, "GNU grep not installed");
        List<String> gnuCommand = new ArrayList<>(List.of("grep", "-E"));
        gnuCommand.addAll(args);
        Result expected = exec(gnuCommand, stdin, Map.of());
        Result actual = vexmarGrep(stdin, args);
        String expectedErr = asVexmarGrep(expected.err());
        assertAll(
                () -> assertEquals(expected.out(), actual.out(), "standard output"),
                () -> assertEquals(expectedErr, actual.err(), "standard error"),
                () -> assertEquals(expected.status, actual.status, "exit status"));
    }

    /** A command line given as it is to both greps, with its standard input and environment. */
    private static final class Case {
        final List<String> args;
        String stdin;
        final Map<String, String> env = new LinkedHashMap<>();
        /** Lines compared in sorted order: GNU grep walks a directory in the order the system lists it. */
        boolean sorted;

        Case(String... args) {
            this.args = Arrays.asList(args);
        }

        Case stdin(String text) {
            stdin = text;
            return this;
        }

        Case env(String name, String value) {
            env.put(name, value);
            return this;
        }

        Case sorted() {
            sorted = true;
            return this;
        }

        @Override
        public String toString() {
            return (env.isEmpty() ? "" : env + " ") + args + (stdin == null ? "" : " < text");
        }
    }

    static Stream<Case> sameAsGnuGrep() {
        return Stream.of(
                // Binary files: NUL bytes, and lines of ill-formed UTF-8, which are searched but not printed.
                new Case("ab", "binary.bin"),
                new Case("-n", "ab", "binary.bin", "poem.txt"),
                new Case("-c", "ab", "binary.bin"),
                new Case("-o", "ab", "binary.bin"),
                new Case("-v", "zzz", "binary.bin"),
                new Case("-a", "-n", "ab", "binary.bin"),
                new Case("--binary-files=text", "y", "binary.bin"),
                new Case("-I", "ab", "binary.bin", "latin1.txt"),
                new Case("-c", "--binary-files=without-match", "ab", "binary.bin"),
                new Case("-L", "-I", "ab", "binary.bin", "poem.txt"),
                new Case("-l", "ab", "binary.bin", "poem.txt"),
                new Case("-q", "ab", "binary.bin"),
                new Case("-n", "colour", "latin1.txt"),
                new Case("-n", "-a", "colour", "latin1.txt"),
                new Case("-vn", "plain", "latin1.txt"),
                new Case("-c", "-v", "zzz", "latin1.txt"),
                new Case("-on", "colour|ab|f.?c", "-E", "latin1.txt"),
                // Each well-formed run is searched alone: . takes no bad byte, ^ and $ hold at the line's ends only.
                new Case("-o", "-a", "-E", "^f|c$|f.c|.c", "latin1.txt"),
                new Case("-c", "^.*$", "latin1.txt"),
                new Case("-n", "-E", "^c|c$", "latin1.txt"),
                new Case("-nw", "c", "latin1.txt"),
                new Case("-nx", "-E", "c|plain", "latin1.txt"),
                new Case("-n", "-C1", "plain", "latin1.txt"),
                new Case("--color=always", "-a", "colour", "latin1.txt"),
                new Case("-c", "ab").stdin("ab\nx\0ab\n"),
                new Case("ab").stdin("ab\nx\0ab\n"),
                // -z: records end in NUL; . takes a newline.
                new Case("-z", "ab", "records.bin"),
                new Case("-zc", "o$", "records.bin"),
                new Case("-zo", "b.", "records.bin"),
                new Case("-zv", "-n", "ab", "records.bin"),
                new Case("-zx", "plain", "records.bin"),
                new Case("-z", "-A1", "three", "records.bin"),
                new Case("-z", "colour", "poem.txt"),
                new Case("-zc", "t").stdin("one\0two\0three"),
                // Faults once: each case's output, message or status differed from GNU grep's.
                new Case("-E", "-w", "-i", "cone").stdin("cone\nicone\ncones\nCONE.\n"),
                new Case("-G", "-w", "-i", "cone").stdin("cone\nicone\nCONE.\n"),
                new Case("-P", "-w", "-i", "-o", "cone").stdin("a cone\nicone\nCONE.\n"),
                new Case("-o", "-C1", "a", "context.txt"),
                new Case("-o", "-n", "-A0", "a.", "context.txt"),
                new Case("-C0", "a", "context.txt"),
                new Case("-B0", "-n", "a", "context.txt"),
                new Case("-L", "-m0", "y", "context.txt"),
                new Case("-L", "-m0", "y", "nosuch.txt", "context.txt"),
                new Case("-c", "-m0", "a", "context.txt", "nosuch.txt"),
                new Case("-c", "-v", "", "context.txt"),
                new Case("-R", "hit", "dangling").sorted(),
                new Case("-r", "hit", "dangling").sorted(),
                new Case("-G", "-z", "-c", "1[^a]2").stdin("1\n2\n"),
                new Case("-E", "-z", "-c", "1[^a]2").stdin("1\n2\n"),
                new Case("-G", "-o", "\\s[a-z]\\S").stdin("a bc\nabc\n"),
                new Case("-G", "-c", "\\`ab").stdin("ab\nbab\n"),
                new Case("-G", "-c", "ab\\'").stdin("ab\nbab\nabc\n"),
                // GNU BRE and ERE where the engine's POSIX syntaxes read them otherwise, and GNU grep's messages.
                new Case("-G", "-o", "*a\\|a^b\\|a$b").stdin("x*a\na^b a$b\n"),
                new Case("-G", "-c", "\\(*a\\)").stdin("*a\na\n"),
                new Case("-E", "-o", "*a").stdin("*a\nba\n"),
                new Case("-E", "-o", "a{,2}b|x{1").stdin("aaab c x{1\n"),
                new Case("-E", "-c", "{1}a").stdin("a\n"),
                new Case("-E", "-o", "a+?").stdin("aaa\n"),
                new Case("-E", "-o", "(ab)\\1|[[:digit:]]+").stdin("abab 12\n"),
                new Case("-G", "-o", "[[.a.]][[=b=]][\\]").stdin("ab\\ ab\n"),
                new Case("-e", "\\(a\\)\\1", "-e", "\\(b\\)\\1", "-G", "-o").stdin("aa bb ab\n"),
                new Case("-E", "a{1,0}", "poem.txt"),
                new Case("-G", "a\\{\\}", "poem.txt"),
                new Case("-G", "a\\{1", "poem.txt"),
                new Case("-E", "a{32768}", "poem.txt"),
                new Case("-G", "[b-a]", "poem.txt"),
                new Case("-G", "[[:foo:]]", "poem.txt"),
                new Case("-G", "[:space:]", "poem.txt"),
                new Case("-G", "-c", "[:spac-e:]", "poem.txt"),
                new Case("-E", "(a", "poem.txt"),
                new Case("-E", "-c", "a)", "poem.txt"),
                new Case("-G", "a\\)", "poem.txt"),
                new Case("-E", "(a)\\2", "poem.txt"),
                new Case("-G", "a\\", "poem.txt"),
                new Case("-G", "-f", "badpatterns.txt", "poem.txt"),
                new Case("-z", "-E", "-c", "^b|a$").stdin("ab\nbc\0xa\0"),
                // The longest of the matches that start leftmost, with -o and --color.
                new Case("-E", "--color=always", "-e", "bb", "-e", "cc", "-e", "ccc").stdin("a bb ccc dddd\n"),
                new Case("-F", "-o", "-e", "cc", "-e", "ccc").stdin("a bb ccc dddd\n"),
                new Case("-E", "-o", "-w", "-e", "ab", "-e", "abc").stdin("abc ab\n"),
                new Case("--color=always", "-E", "colour").env("GREP_COLOR", "1;32").stdin(POEM),
                new Case("--color=always", "-E", "colour").env("GREP_COLOR", "1;32").env("GREP_COLORS", "mt=01;34")
                        .stdin(POEM),
                new Case("-o", "-v", "-n", "-b", "-C1", "yes").stdin("a\nyes\nno\nyes\n"),
                new Case("-E", "xxx|z", "latenul.bin"),
                // Context, its separators and -m.
                new Case("-n", "-C1", "a", "context.txt"),
                new Case("-A1", "a[24]", "context.txt"),
                new Case("-B2", "-n", "a[345]", "context.txt"),
                new Case("-A1", "-B3", "h", "context.txt"),
                new Case("-C5", "a5", "context.txt"),
                new Case("-C1", "-v", "-n", "[a-e]", "context.txt"),
                new Case("-nA1", "a3", "context.txt", "context.txt"),
                new Case("-m2", "-A2", "-n", "a", "context.txt"),
                new Case("-m1", "-B1", "-C2", "a2", "context.txt"),
                new Case("-m", "2", "-c", "a", "context.txt"),
                new Case("-m2", "-v", "-n", "a", "context.txt"),
                new Case("-m1", "colour", "poem.txt", "notes.txt"),
                new Case("-m0", "a", "context.txt"),
                new Case("-m0", "a", "nosuch.txt"),
                new Case("-C1", "--color=always", "-n", "-H", "a[24]", "context.txt"),
                new Case("-A1", "-v", "--color=always", "a", "context.txt"),
                new Case("-c", "-A3", "a", "context.txt"),
                // -r, --include and --exclude.
                new Case("-r", "hit", "tree").sorted(),
                new Case("-r", "-n", "--include=*.txt", "hit", "tree").sorted(),
                new Case("-r", "--exclude=*.txt", "--exclude=*.md", "hit", "tree").sorted(),
                new Case("-R", "-c", "hit", "tree").sorted(),
                new Case("-rl", "hit", "tree").sorted(),
                new Case("-rL", "hit", "tree").sorted(),
                new Case("-rh", "hit", "tree").sorted(),
                new Case("-R", "hit", "looped"),
                new Case("-r", "hit", "looped"),
                new Case("-R", "zzz", "looped"),
                new Case("-r", "hit", "tree/a.txt"),
                new Case("-r", "hit", "tree/a.txt", "tree/sub").sorted(),
                new Case("--exclude=*.txt", "colour", "notes.txt", "poem.txt"),
                new Case("--include=*.log", "hit", "tree/a.txt", "tree/b.log"),
                // -o with -i, and matches in colour (GREP_COLORS' defaults, and some set).
                new Case("-oi", "colou?r", "-E", "poem.txt"),
                new Case("-oin", "-E", "c[aeiou]|é", "poem.txt"),
                new Case("-oi", "-w", "été", "poem.txt"),
                new Case("--color=always", "-n", "-H", "-E", "colou?r|é", "poem.txt"),
                new Case("--color=always", "-i", "-E", "colou?r", "poem.txt", "notes.txt"),
                new Case("--color=always", "-o", "-n", "-E", "[0-9]+", "poem.txt"),
                new Case("--color=always", "-c", "colour", "poem.txt", "notes.txt"),
                new Case("--color=always", "-l", "colour", "poem.txt", "notes.txt"),
                new Case("--color=always", "-E", "x*", "notes.txt"),
                new Case("--color=auto", "colour", "poem.txt"),
                new Case("--colour", "colour", "poem.txt"),
                new Case("--color=never", "colour", "poem.txt"),
                new Case("--color=always", "-n", "colour", "poem.txt", "notes.txt")
                        .env("GREP_COLORS", "ms=04;32:fn=34:ln=33:se=35"),
                new Case("--color=always", "-H", "colour", "poem.txt").env("GREP_COLORS", "mt=01;34:fn=:ne"),
                // Exit status of -c, -l, -L, -q and -s.
                new Case("-c", "zzz", "poem.txt"),
                new Case("-l", "colour", "poem.txt", "notes.txt", "empty.txt"),
                new Case("-l", "zzz", "poem.txt"),
                new Case("-L", "colour", "poem.txt", "notes.txt", "empty.txt"),
                new Case("-L", "zzz", "poem.txt"),
                new Case("-L", "e", "poem.txt"),
                new Case("-l", "colour", "nosuch.txt", "poem.txt"),
                new Case("-q", "colour", "poem.txt"),
                new Case("-q", "zzz", "poem.txt"),
                new Case("-q", "colour", "nosuch.txt", "poem.txt"),
                new Case("-q", "zzz", "nosuch.txt", "poem.txt"),
                new Case("-s", "colour", "nosuch.txt", "poem.txt"),
                new Case("-sc", "zzz", "nosuch.txt"),
                new Case("-L", "colour", "subdir", "poem.txt"),
                new Case("-q", "colour").stdin(NOTES),
                // -F, -e, -f, -w, -x and the syntaxes: -E extended, -G basic (the engine's grep syntax).
                new Case("-F", "a.c", "syntax.txt"),
                new Case("-F", "-x", "(ab)", "syntax.txt"),
                new Case("-F", "-e", "a+b", "-e", "foo|bar", "syntax.txt"),
                new Case("-Fi", "COLOUR", "poem.txt"),
                new Case("-Fw", "ab", "poem.txt", "syntax.txt"),
                new Case("-F", "a\\", "syntax.txt"),
                new Case("-e", "foo", "-e", "^ab$", "syntax.txt"),
                new Case("-n", "foo\nx", "syntax.txt"),
                new Case("-f", "patterns.txt", "poem.txt"),
                new Case("-f", "empty.txt", "poem.txt"),
                new Case("-e", "", "-c", "poem.txt"),
                new Case("-w", "-E", "ab|cd", "poem.txt"),
                new Case("-wo", "-E", "[a-z]+", "notes.txt"),
                new Case("-wc", "-E", "colou?r", "poem.txt"),
                new Case("-x", "-E", "bar|ab", "syntax.txt"),
                new Case("-x", "-n", "", "poem.txt"),
                new Case("-E", "-n", "\\bcol|\\<The\\>|s\\s+$", "poem.txt"),
                new Case("-E", "-n", "(ab)\\1|x\\wy", "poem.txt", "syntax.txt"),
                new Case("-G", "-n", "a\\+b", "syntax.txt"),
                new Case("-G", "-n", "foo\\|x.y", "syntax.txt"),
                new Case("-G", "-n", "a+b|a.c", "syntax.txt"),
                new Case("-G", "-w", "-e", "ab", "-e", "x", "syntax.txt"),
                new Case("-G", "-x", "\\(ab\\)", "syntax.txt"),
                // Patterns that see past their line are searched a line at a time.
                new Case("-P", "-n", "a(?!\\s)|(?<=b)c|(?i-m)COLOU?R$", "poem.txt", "syntax.txt"),
                new Case("-P", "-c", "\\Aab|b\\z|^x\\Z", "syntax.txt"),
                // Inputs longer than one window or stream buffer.
                new Case("-n", "-C2", "colour", "window.txt"),
                new Case("-c", "-v", "colour", "window.txt"),
                new Case("-n", "-m3", "-B1", "row [0-9]*0000 ", "-E", "window.txt"),
                new Case("-n", "-A1", "colour").stdin(windowText),
                new Case("-c", "é$").stdin(windowText),
                // --exclude-dir: a walked directory by its own name, a named one whole or by a tail after a slash.
                new Case("-r", "--exclude-dir=sub", "hit", "tree").sorted(),
                new Case("-rn", "--exclude-dir=deeper", "hit", "tree").sorted(),
                new Case("-r", "--exclude-dir=sub/deeper", "hit", "tree").sorted(),
                new Case("-r", "--exclude-dir=sub/", "-l", "hit", "tree").sorted(),
                new Case("-r", "--exclude-dir=[!s]*", "hit", "tree").sorted(),
                new Case("-r", "--exclude-dir=tree", "hit", "tree"),
                new Case("-r", "--exclude-dir=sub/deeper", "hit", "tree/sub/deeper", "tree/sub", "tree/a.txt").sorted(),
                new Case("-r", "--exclude-dir=t*", "hit", "tree/sub", "tree/a.txt"),
                new Case("-R", "--exclude-dir=sub", "--include=*.txt", "-c", "hit", "tree").sorted(),
                new Case("-r", "--exclude-dir=.", "hit", "."),
                new Case("--exclude-dir=subdir", "colour", "subdir", "notes.txt"),
                new Case("--exclude=tree/a.txt", "hit", "tree/a.txt", "tree/b.log"),
                // Of --include and --exclude the last that matches wins; with none, the first's opposite.
                new Case("-r", "--exclude=a*", "--include=*.txt", "hit", "tree").sorted(),
                new Case("-r", "--include=*.txt", "--exclude=a*", "hit", "tree").sorted(),
                new Case("-r", "--include=*.md", "--exclude=*.txt", "--include=c*", "hit", "tree").sorted(),
                new Case("--exclude-dir=tree", "hit", "tree/a.txt"),
                // -d, -D and --exclude-from.
                new Case("-d", "skip", "hit", "tree", "tree/a.txt"),
                new Case("-d", "read", "hit", "tree", "tree/a.txt"),
                new Case("-d", "recurse", "hit", "tree").sorted(),
                new Case("-r", "-d", "skip", "hit", "tree"),
                new Case("-d", "skip", "-r", "hit", "tree").sorted(),
                new Case("--directories=s", "hit", "tree", "tree/a.txt"),
                new Case("-d", "re", "hit", "tree"),
                new Case("--directories=walk", "hit", "tree"),
                new Case("-D", "skip", "hit", "/dev/null", "tree/a.txt"),
                new Case("-D", "read", "-c", "hit", "/dev/null"),
                new Case("-D", "skip", "hit").stdin("hit\n"),
                new Case("--devices=never", "hit", "tree/a.txt"),
                new Case("-r", "--exclude-from=globs.txt", "hit", "tree").sorted(),
                new Case("--exclude-from=globs.txt", "--include=*.log", "hit", "tree/a.txt", "tree/b.log"),
                new Case("--exclude-from=nosuch.txt", "hit", "tree/a.txt"),
                // -Z: a NUL after each file name, in place of ':' or '-', or of -l's newline.
                new Case("-Z", "-l", "colour", "poem.txt", "notes.txt", "empty.txt"),
                new Case("--null", "-L", "colour", "poem.txt", "notes.txt", "empty.txt"),
                new Case("-Zc", "colour", "poem.txt", "notes.txt"),
                new Case("-Zc", "colour", "poem.txt"),
                new Case("-ZH", "-n", "-C1", "a[24]", "context.txt"),
                new Case("-rZ", "hit", "tree").sorted(),
                new Case("-Z", "--color=always", "-H", "colour", "poem.txt"),
                new Case("-Zl", "ab", "binary.bin", "records.bin"),
                // -b: the offset of the line, or with -o of the match, in bytes of multibyte text too.
                new Case("-b", "-E", "colou?r", "poem.txt"),
                new Case("-bo", "-E", "é|\uD83D\uDE00|[ΕЕ]", "poem.txt"),
                new Case("-bo", "-i", "été", "poem.txt"),
                new Case("-bno", "-E", "(ab|cd)+", "poem.txt", "notes.txt"),
                new Case("-b", "-A1", "-n", "a3", "context.txt"),
                new Case("-bv", "colour", "notes.txt"),
                new Case("-bz", "ab", "records.bin"),
                new Case("-bo", "-E", "colour|ab", "latin1.txt"),
                new Case("-b", "-n", "colour", "window.txt"),
                new Case("-bc", "colour", "poem.txt"),
                new Case("-b", "colour").stdin(windowText),
                new Case("-bo", "--color=always", "-E", "[0-9]+", "poem.txt"),
                new Case("-b", "--color=always", "-n", "colour", "notes.txt").env("GREP_COLORS", "bn=34:ln=33"),
                // -T: a tab before the line when a prefix is printed; numbers padded to the input's widest.
                new Case("-T", "colour", "poem.txt"),
                new Case("-T", "-H", "colour", "poem.txt", "notes.txt"),
                new Case("-Tn", "-E", "colou?r", "poem.txt"),
                new Case("-Tnb", "colour", "poem.txt"),
                new Case("-Tb", "note", "notes.txt"),
                new Case("-Tn", "", "tabs.txt"),
                new Case("-Tb", "colour", "tabs.txt"),
                new Case("-Tbn", "-A1", "^name", "tabs.txt"),
                new Case("-Tc", "colour", "poem.txt", "notes.txt"),
                new Case("-Tn", "-C1", "a", "context.txt"),
                new Case("-Tno", "-E", "[0-9]+", "poem.txt"),
                new Case("-TZn", "-H", "colour", "poem.txt"),
                new Case("-Tn", "colour", "window.txt"),
                new Case("-Tn", "colour").stdin(NOTES),
                new Case("-Tbn", "--color=always", "-H", "colour", "poem.txt"),
                // --label names standard input.
                new Case("--label=foo", "-H", "colour").stdin(POEM),
                new Case("--label=foo", "colour").stdin(POEM),
                new Case("--label", "foo", "-c", "colour", "-", "notes.txt").stdin(POEM),
                new Case("--label=foo", "-l", "colour", "notes.txt", "-").stdin(POEM),
                new Case("--label=foo", "-LZ", "zzz").stdin(POEM),
                new Case("--label=foo", "ab").stdin("ab\nx\0ab\n"),
                // -NUM is --context=NUM: the digits in a row in one argument, the last context option winning.
                new Case("-2", "a5", "context.txt"),
                new Case("-n2", "h", "context.txt"),
                new Case("-C1", "-3", "h", "context.txt"),
                new Case("-3", "-C1", "h", "context.txt"),
                new Case("-1n2", "h", "context.txt"),
                new Case("-1", "-2", "h", "context.txt"),
                new Case("-A0", "-2", "h", "context.txt"),
                new Case("-0002", "h", "context.txt"),
                new Case("-12", "-c", "h", "context.txt"),
                new Case("-999999999999999999999", "h", "context.txt"),
                new Case("-C", "99999999999999999999", "h", "context.txt"),
                new Case("-1234567890123456789012", "h", "context.txt"),
                new Case("-A", "x", "h", "context.txt"),
                new Case("-C", "-1", "h", "context.txt"),
                new Case("-C", " +1", "h", "context.txt"),
                new Case("-m", "99999999999999999999", "-c", "a", "context.txt"),
                new Case("-m", "-99999999999999999999", "-c", "a", "context.txt"),
                // --group-separator, --line-buffered and the other long names.
                new Case("--group-separator=~~", "-A1", "a[24]", "context.txt"),
                new Case("--group-separator", "", "--color=always", "-B1", "a[25]", "context.txt"),
                new Case("--no-group-separator", "-n", "-C1", "a", "context.txt"),
                new Case("--line-buffered", "-n", "colour", "poem.txt", "notes.txt"),
                new Case("--line-buffered", "-c", "colour", "poem.txt", "notes.txt"),
                new Case("-y", "COLOUR", "poem.txt"),
                new Case("-i", "--no-ignore-case", "COLOUR", "poem.txt"),
                new Case("--no-ignore-case", "-i", "COLOUR", "poem.txt"),
                new Case("-U", "--binary", "colo", "poem.txt"),
                new Case("-u", "-b", "colour", "notes.txt"),
                new Case("--count", "--no-filename", "--ignore-case", "colour", "poem.txt", "notes.txt"),
                new Case("--files-with-matches", "--no-messages", "colour", "nosuch.txt", "poem.txt"),
                new Case("--with-filename", "--line-number", "--max-count=1", "--after-context=1", "a", "context.txt"),
                new Case("--before-context=1", "--byte-offset", "--initial-tab", "a3", "context.txt"),
                new Case("--null-data", "--count", "ab", "records.bin"),
                // Mistakes: exit status 2, GNU grep's message and usage hint.
                new Case("-k", "x", "poem.txt"),
                new Case("--null=1", "x", "poem.txt"),
                new Case("x", "poem.txt", "--exclude-dir"),
                new Case("x", "poem.txt", "--label"),
                new Case("--initial-tab=yes", "x", "poem.txt"),
                new Case("-m", "x", "h", "context.txt"),
                new Case("--binary-files=maybe", "h", "context.txt"),
                // Long options abbreviated: the first one begun, unless another begun is a different option.
                new Case("--line-n", "--colo=always", "colour", "poem.txt"),
                new Case("--fixed", "a.c", "syntax.txt"),
                new Case("--line", "x", "poem.txt"),
                new Case("--no", "x", "poem.txt"),
                new Case("--ex=x", "x", "poem.txt"),
                new Case("--fi", "x", "poem.txt"),
                new Case("--c", "x", "poem.txt"),
                new Case("--null-d=3", "x", "poem.txt"),
                new Case("x", "poem.txt", "--exclude-d"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void sameAsGnuGrep(Case c) throws IOException, InterruptedException {
        assumeTrue(gnuGrep, "GNU grep not installed");
        List<String> gnuCommand = new ArrayList<>(List.of("grep"));
        gnuCommand.addAll(c.args);
        Result expected = exec(gnuCommand, c.stdin, c.env);
        Map<String, String> env = grepEnv();
        env.putAll(c.env);
        Result actual = vexmarGrep(c.stdin, env, c.args);
        String expectedErr = asVexmarGrep(expected.err());
        assertAll(
                () -> assertEquals(lines(expected.out(), c.sorted), lines(actual.out(), c.sorted), "standard output"),
                () -> assertEquals(lines(expectedErr, c.sorted), lines(actual.err(), c.sorted), "standard error"),
                () -> assertEquals(expected.status, actual.status, "exit status"));
        if (!c.sorted) {
            assertArrayEquals(expected.out, actual.out, "standard output, byte for byte");
        }
    }

    /** GNU grep's standard error with its name in place of "grep". */
    private static String asVexmarGrep(String err) {
        return err.replaceAll("(?m)^grep: ", "vexmar-grep: ")
                .replaceAll("(?m)^Usage: grep ", "Usage: vexmar-grep ")
                .replaceAll("(?m)^Try 'grep --help'", "Try 'vexmar-grep --help'");
    }

    private static String lines(String text, boolean sorted) {
        return sorted ? text.lines().sorted().collect(Collectors.joining("\n")) : text;
    }

    static Stream<Arguments> badPatterns() {
        return Stream.of(
                Arguments.of("ruby", "a(b"),
                Arguments.of("ruby", "[[a]"),
                Arguments.of("ruby", "(?<x"),
                Arguments.of("posix-basic", "a\\{1"),
                Arguments.of("perl", "a{2,1}"));
    }

    @ParameterizedTest(name = "--syntax={0} {1}")
    @MethodSource
    void badPatterns(String syntaxName, String pattern) throws IOException, InterruptedException {
        String message = assertThrows(OnigException.class,
                () -> OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_NONE, syntax(syntaxName)).close()).getDescription();
        Result r = vexmarGrep("--syntax=" + syntaxName, pattern, "poem.txt");
        assertEquals(2, r.status);
        assertEquals("", r.out());
        assertEquals("vexmar-grep: " + message + "\n", r.err());
    }

    static Stream<Arguments> usageErrors() {
        return Stream.of(
                Arguments.of(List.of(), "vexmar-grep: no PATTERN given"),
                Arguments.of(List.of("-j", "x", "poem.txt"), "vexmar-grep: invalid option -- 'j'"),
                Arguments.of(List.of("-nk", "x", "poem.txt"), "vexmar-grep: invalid option -- 'k'"),
                Arguments.of(List.of("x", "-e"), "vexmar-grep: option requires an argument -- 'e'"),
                Arguments.of(List.of("--color=sometimes", "x"),
                        "vexmar-grep: invalid argument 'sometimes' for '--color'"),
                Arguments.of(List.of("--bogus", "x"), "vexmar-grep: unrecognized option '--bogus'"),
                Arguments.of(List.of("--count=3", "x"), "vexmar-grep: option '--count' doesn't allow an argument"),
                Arguments.of(List.of("x", "--syntax"), "vexmar-grep: option '--syntax' requires an argument"),
                Arguments.of(List.of("--syntax=nope", "x"), "vexmar-grep: unknown syntax 'nope'; one of: ruby, asis, "
                        + "posix-basic, posix-extended, emacs, grep, gnu-regex, java, perl, perl-ng"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void usageErrors(List<String> args, String firstLine) throws IOException, InterruptedException {
        Result r = vexmarGrep(null, args);
        assertEquals(2, r.status);
        assertEquals("", r.out());
        String[] lines = r.err().split("\n");
        assertEquals(firstLine, lines[0]);
        assertTrue(lines.length > 1 && lines[1].startsWith("Usage: vexmar-grep "), r.err());
    }

    /** Starts {@code command} in the fixture folder with a pipe for standard input. */
    private static Process startOnPipe(List<String> command, Map<String, String> env) throws IOException {
        ProcessBuilder pb = new ProcessBuilder(command).directory(dir.toFile()).redirectErrorStream(true);
        pb.environment().keySet().removeIf(k -> k.startsWith("GREP_") || k.startsWith("LC_") || k.equals("LANG")
                || LAUNCHER_SETTINGS.contains(k));
        pb.environment().put("LC_ALL", "C.UTF-8");
        pb.environment().putAll(env);
        return pb.start();
    }

    private static String onPipe(List<String> command, Map<String, String> env, String input)
            throws IOException, InterruptedException {
        Process p = startOnPipe(command, env);
        try (OutputStream in = p.getOutputStream()) {
            in.write(input.getBytes(StandardCharsets.UTF_8));
        }
        byte[] out = p.getInputStream().readAllBytes();
        assertTrue(p.waitFor(60, TimeUnit.SECONDS), "timed out: " + command);
        return new String(out, StandardCharsets.UTF_8) + "exit " + p.exitValue();
    }

    static Stream<List<String>> pipedInputAsGnuGrep() {
        return Stream.of(List.of("-Tn", "colour"), List.of("-Tb", "-H", "--label=in", "colour"), List.of("-nb", "colour"));
    }

    /** A pipe has no size: -T pads to the widest offset GNU grep allows. */
    @ParameterizedTest(name = "{0}")
    @MethodSource
    void pipedInputAsGnuGrep(List<String> args) throws IOException, InterruptedException {
        assumeTrue(gnuGrep, "GNU grep not installed");
        List<String> gnu = new ArrayList<>(List.of("grep"));
        gnu.addAll(args);
        List<String> ours = new ArrayList<>(List.of(launcher.toString()));
        ours.addAll(args);
        assertEquals(onPipe(gnu, Map.of(), NOTES + POEM), onPipe(ours, grepEnv(), NOTES + POEM));
    }

    @Test
    void lineBufferedOutputComesBeforeTheInputEnds() throws Exception {
        Process p = startOnPipe(List.of(launcher.toString(), "--line-buffered", "-n", "colour"), grepEnv());
        try {
            p.getOutputStream().write("no\na colour\n".getBytes(StandardCharsets.UTF_8));
            p.getOutputStream().flush();
            // Standard input stays open: only a flush per line lets the line out now.
            BufferedReader reader = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8));
            CompletableFuture<String> line = CompletableFuture.supplyAsync(() -> {
                try {
                    return reader.readLine();
                } catch (IOException e) {
                    throw new UncheckedIOException(e);
                }
            });
            assertEquals("2:a colour", line.get(60, TimeUnit.SECONDS));
            p.getOutputStream().close();
            assertTrue(p.waitFor(60, TimeUnit.SECONDS));
            assertEquals(0, p.exitValue());
        } finally {
            p.destroyForcibly();
        }
    }

    @Test
    void emptyMatchAdvancesByWholeCharacters() throws IOException, InterruptedException {
        // After the empty match of ^ at 0 the search resumes after the surrogate pair, not inside it,
        // so . never takes half a pair.
        Result r = vexmarGrep("\uD83D\uDE00x\n", List.of("-o", "^|."));
        assertEquals("x\n", r.out());
        assertEquals(0, r.status);
    }

    /** Linked as grep, egrep or fgrep, the launcher reads GNU BRE, ERE or strings by default and calls itself grep. */
    @Test
    void underGrepsNamesItIsADropIn() throws IOException, InterruptedException {
        assumeTrue(gnuGrep, "GNU grep not installed");
        Path links = Files.createTempDirectory(dir, "names");
        for (String name : List.of("grep", "egrep", "fgrep")) {
            Path link = Files.createSymbolicLink(links.resolve(name), launcher);
            for (List<String> args : List.of(List.of("-o", "a+\\|[[:digit:]]\\{2\\}", "poem.txt"),
                    List.of("-c", "a|b", "syntax.txt"), List.of("-n", "a.c", "syntax.txt"), List.of("--bogus"))) {
                List<String> gnu = new ArrayList<>(List.of(name));
                gnu.addAll(args);
                List<String> ours = new ArrayList<>(List.of(link.toString()));
                ours.addAll(args);
                Result expected = exec(gnu, null, Map.of());
                Result actual = exec(ours, null, grepEnv());
                assertEquals(expected.out(), actual.out(), name + " " + args);
                assertEquals(expected.err(), actual.err(), name + " " + args);
                assertEquals(expected.status, actual.status, name + " " + args);
            }
        }
        Result version = vexmarGrep("--version");
        assertEquals(0, version.status);
        assertTrue(version.out().lines().findFirst().orElseThrow().endsWith(" 3.8"), version.out());
    }

    /** Each of several patterns is checked alone: "[" and "]" must not join into one valid class. */
    @Test
    void eachPatternIsValidOnItsOwn() throws IOException, InterruptedException {
        for (String syntax : List.of("-E", "-G", "-P")) {
            Result r = vexmarGrep(syntax, "-e", "[", "-e", "]", "poem.txt");
            assertEquals(2, r.status, syntax);
            assertEquals("", r.out(), syntax);
        }
        Result r = vexmarGrep("-E", "-e", "a", "-e", "(b", "poem.txt");
        assertEquals(2, r.status);
        assertEquals("vexmar-grep: Unmatched ( or \\(\n", r.err());
    }

    /** Lines written to a file that is also searched would be found again without end: GNU grep refuses it. */
    @Test
    void inputThatIsAlsoTheOutputIsRefused() throws IOException, InterruptedException {
        Path f = dir.resolve("growing.txt");
        String text = "1\n2\n3\n11\n".repeat(10_000);
        Files.writeString(f, text);
        ProcessBuilder pb = new ProcessBuilder(launcher.toString(), "1", "growing.txt", "notes.txt")
                .directory(dir.toFile()).redirectOutput(ProcessBuilder.Redirect.appendTo(f.toFile()));
        pb.environment().putAll(grepEnv());
        Process p = pb.start();
        String err = new String(p.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        assertEquals(2, p.exitValue());
        assertEquals("vexmar-grep: growing.txt: input file is also the output\n", err);
        assertEquals(text + "notes.txt:1 note\n", Files.readString(f));
        // No output can grow it: counts, lists and -m 1 are let through.
        for (List<String> args : List.of(List.of("-c", "1", "growing.txt"), List.of("-m1", "1", "growing.txt"))) {
            List<String> command = new ArrayList<>(List.of(launcher.toString()));
            command.addAll(args);
            ProcessBuilder again = new ProcessBuilder(command).directory(dir.toFile())
                    .redirectOutput(ProcessBuilder.Redirect.appendTo(f.toFile()));
            again.environment().putAll(grepEnv());
            Process q = again.start();
            assertTrue(q.waitFor(60, TimeUnit.SECONDS));
            assertEquals(0, q.exitValue(), args.toString());
        }
    }

    static Stream<List<String>> stdinIsLeftAsGnuGrepLeavesIt() {
        return Stream.of(List.of("-m", "1", "5"), List.of("-m", "2", "-A", "3", "1"), List.of("-m", "1", "-c", "9"),
                List.of("-m", "3", "-v", "1"), List.of("-m", "2", "-cv", "1"), List.of("zzz"));
    }

    /**
     * A regular file as standard input is left just after the last selected line when -m's count is
     * reached (-q and -l are left out: GNU grep leaves it where its reading stopped).
     */
    @ParameterizedTest(name = "{0}")
    @MethodSource
    void stdinIsLeftAsGnuGrepLeavesIt(List<String> args) throws IOException, InterruptedException {
        assumeTrue(gnuGrep, "GNU grep not installed");
        StringBuilder lines = new StringBuilder();
        for (int i = 1; i <= 300_000; i++) {
            lines.append(i).append('\n');
        }
        Path f = dir.resolve("numbers.txt");
        Files.writeString(f, lines);
        String script = "{ \"$0\" \"$@\"; echo \"status $?\"; head -c 20; } < numbers.txt";
        List<String> gnu = new ArrayList<>(List.of("sh", "-c", script, "grep"));
        gnu.addAll(args);
        List<String> ours = new ArrayList<>(List.of("sh", "-c", script, launcher.toString()));
        ours.addAll(args);
        Result expected = exec(gnu, null, Map.of());
        Result actual = exec(ours, null, grepEnv());
        assertEquals(expected.out(), actual.out());
        assertEquals(asVexmarGrep(expected.err()), actual.err());
    }

    /**
     * The literal prefilter only skips lines the engine would not match: every random pattern selects
     * the same lines with it on and off, over a text whose letters have folds outside ASCII (K for
     * the Kelvin sign, the long s, ligatures, sharp s) and lines of ill-formed UTF-8.
     */
    @Test
    void prefilterSkipsOnlyLinesWithoutAMatch() throws IOException, InterruptedException {
        java.util.Random random = new java.util.Random(23);
        String[] letters = {"a", "b", "c", "s", "t", "k", "f", "i", "A", "B", "S", "K", "\u212A", "\u017F", "\uFB01",
            "\uFB05", "\u00DF", "\u00E9", "\u00C9", "@", ".", "-", " ", "1", "_"};
        ByteArrayOutputStream text = new ByteArrayOutputStream();
        for (int line = 0; line < 400; line++) {
            StringBuilder sb = new StringBuilder();
            int length = random.nextInt(12);
            for (int k = 0; k < length; k++) {
                sb.append(letters[random.nextInt(letters.length)]);
            }
            text.writeBytes(sb.toString().getBytes(StandardCharsets.UTF_8));
            if (random.nextInt(10) == 0) {
                text.write(0xE9);
                text.writeBytes("ab a\\.b".getBytes(StandardCharsets.US_ASCII));
            }
            text.write('\n');
        }
        Files.write(dir.resolve("random.txt"), text.toByteArray());
        String[] pieces = {"a", "ab", "st", "fi", "k", "ss", "\u00E9", "b@", "a.b", "\\.", "a\\.b", "[ab]", "[^a]", ".",
            "(ab|s)", "(a)", "*", "+", "?", "{1,2}", "^", "$", "\\w", "\\bk", "[[:alpha:]]", "-", " "};
        List<List<String>> commands = new ArrayList<>();
        commands.add(List.of("-i", "-E", "harbour|k"));
        commands.add(List.of("-i", "fi"));
        commands.add(List.of("-i", "ss"));
        commands.add(List.of("-i", "-F", "K"));
        commands.add(List.of("-i", "st"));
        commands.add(List.of("-E", "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
        commands.add(List.of("--syntax=asis", "a\\.b"));
        for (int k = 0; k < 34; k++) {
            List<String> command = new ArrayList<>();
            String syntax = List.of("-E", "-G", "-P", "-F", "--syntax=ruby", "--syntax=asis", "--syntax=posix-basic")
                    .get(random.nextInt(7));
            command.add(syntax);
            for (String flag : List.of("-i", "-w", "-x", "-v", "-o")) {
                if (random.nextInt(4) == 0) {
                    command.add(flag);
                }
            }
            StringBuilder pattern = new StringBuilder();
            int n = 1 + random.nextInt(5);
            for (int j = 0; j < n; j++) {
                pattern.append(pieces[random.nextInt(pieces.length)]);
            }
            String p = pattern.toString();
            command.add("-e");
            command.add(syntax.equals("-G") ? p.replace("{", "\\{").replace("}", "\\}").replace("(", "\\(")
                    .replace(")", "\\)").replace("|", "\\|") : p);
            commands.add(command);
        }
        for (List<String> command : commands) {
            List<String> args = new ArrayList<>(List.of("-n", "-a"));
            args.addAll(command);
            args.add("random.txt");
            Result on = vexmarGrep(null, args);
            Map<String, String> env = grepEnv();
            env.put("VEXMAR_JAVA_OPTIONS", env.get("VEXMAR_JAVA_OPTIONS") + " -Dvexmar.grep.prefilter=false");
            Result off = vexmarGrep(null, env, args);
            assertEquals(off.out(), on.out(), command::toString);
            assertEquals(off.err(), on.err(), command::toString);
            assertEquals(off.status, on.status, command::toString);
        }
    }

    @Test
    void writeErrorIsReported() throws IOException, InterruptedException {
        assumeTrue(gnuGrep && Files.isWritable(Path.of("/dev/full")), "GNU grep or /dev/full missing");
        Path full = Path.of("/dev/full");
        Result expected = exec(List.of("grep", "-E", "colou?r", "poem.txt"), null, Map.of(), full);
        Result r = exec(List.of(launcher.toString(), "colou?r", "poem.txt"), null, grepEnv(), full);
        assertEquals(expected.err().replaceAll("(?m)^grep: ", "vexmar-grep: "), r.err());
        assertEquals(2, r.status);
        assertEquals(expected.status, r.status);
    }

    @Test
    void helpGoesToStandardOutput() throws IOException, InterruptedException {
        Result r = vexmarGrep("--help");
        assertEquals(0, r.status);
        assertTrue(r.out().startsWith("Usage: vexmar-grep "), r.out());
        assertTrue(r.out().contains("--syntax=NAME"), r.out());
        assertEquals("", r.err());
    }

    /** For each syntax name, patterns whose selected lines together set that syntax apart from every other. */
    private static final Map<String, List<String>> SYNTAX_PROBES = new LinkedHashMap<>();

    static {
        SYNTAX_PROBES.put("ruby", List.of("\\h"));
        SYNTAX_PROBES.put("asis", List.of("a.c"));
        SYNTAX_PROBES.put("posix-basic", List.of("a+b", "foo\\|bar"));
        SYNTAX_PROBES.put("posix-extended", List.of("a{,1}b"));
        SYNTAX_PROBES.put("emacs", List.of("\\`ab"));
        SYNTAX_PROBES.put("grep", List.of("a\\+b"));
        SYNTAX_PROBES.put("gnu-regex", List.of("a+b", "\\<ab"));
        SYNTAX_PROBES.put("java", List.of("(?~a)"));
        SYNTAX_PROBES.put("perl", List.of("(?<n>b)ar", "(?~a)"));
        SYNTAX_PROBES.put("perl-ng", List.of("\\Qa+b\\E", "(?<n>b)ar"));
    }

    private static OnigSyntaxType syntax(String name) {
        switch (name) {
            case "ruby": return OnigSyntaxType.RUBY;
            case "asis": return OnigSyntaxType.ASIS;
            case "posix-basic": return OnigSyntaxType.POSIX_BASIC;
            case "posix-extended": return OnigSyntaxType.POSIX_EXTENDED;
            case "emacs": return OnigSyntaxType.EMACS;
            case "grep": return OnigSyntaxType.GREP;
            case "gnu-regex": return OnigSyntaxType.GNU_REGEX;
            case "java": return OnigSyntaxType.JAVA;
            case "perl": return OnigSyntaxType.PERL;
            case "perl-ng": return OnigSyntaxType.PERL_NG;
            default: throw new IllegalArgumentException(name);
        }
    }

    /** What {@code -n PATTERN syntax.txt} must print under a syntax, from the library in this JVM. */
    private static String expectedNumberedLines(OnigSyntaxType syntax, String pattern) {
        try (OnigRegex regex = OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_NONE, syntax)) {
            StringBuilder sb = new StringBuilder();
            String[] lines = SYNTAX_LINES.split("\n");
            for (int i = 0; i < lines.length; i++) {
                if (regex.search(lines[i]) >= 0) {
                    sb.append(i + 1).append(':').append(lines[i]).append('\n');
                }
            }
            return sb.toString();
        } catch (OnigException e) {
            return "error: " + e.getDescription();
        }
    }

    @Test
    void probesTellEverySyntaxApart() {
        for (String name : SYNTAX_PROBES.keySet()) {
            List<String> own = probeResults(name, name);
            for (String other : SYNTAX_PROBES.keySet()) {
                if (!other.equals(name)) {
                    assertNotEquals(own, probeResults(name, other), name + " probes under " + other);
                }
            }
        }
    }

    private static List<String> probeResults(String probesOf, String syntaxName) {
        List<String> results = new ArrayList<>();
        for (String pattern : SYNTAX_PROBES.get(probesOf)) {
            results.add(expectedNumberedLines(syntax(syntaxName), pattern));
        }
        return results;
    }

    static Stream<Arguments> syntaxOption() {
        List<Arguments> cases = new ArrayList<>();
        SYNTAX_PROBES.forEach((name, patterns) -> patterns.forEach(p -> cases.add(Arguments.of(name, p))));
        return cases.stream();
    }

    @ParameterizedTest(name = "--syntax={0} {1}")
    @MethodSource
    void syntaxOption(String name, String pattern) throws IOException, InterruptedException {
        String expected = expectedNumberedLines(syntax(name), pattern);
        Result r = vexmarGrep("-n", "--syntax", name, "--", pattern, "syntax.txt");
        if (expected.startsWith("error: ")) {
            assertEquals(2, r.status);
            assertEquals("vexmar-grep: " + expected.substring(7) + "\n", r.err());
        } else {
            assertEquals(expected, r.out());
            assertEquals(expected.isEmpty() ? 1 : 0, r.status);
            assertEquals("", r.err());
        }
    }

    @Test
    void rubyIsTheDefaultSyntax() throws IOException, InterruptedException {
        Result r = vexmarGrep("-n", "\\h", "syntax.txt");
        assertEquals(expectedNumberedLines(OnigSyntaxType.RUBY, "\\h"), r.out());
        assertEquals(0, r.status);
    }

    @Test
    void engineWarningsGoToStandardError() throws IOException, InterruptedException {
        assumeTrue(gnuGrep, "GNU grep not installed");
        Result r = vexmarGrep("-n", "colou**r", "poem.txt");
        Result expected = exec(List.of("grep", "-En", "colou*r", "poem.txt"), null, Map.of());
        assertEquals(expected.out(), r.out());
        assertEquals(0, r.status);
        String[] lines = r.err().split("\n");
        assertEquals(1, lines.length, r.err());
        assertTrue(lines[0].startsWith("vexmar-grep: warning: ") && lines[0].contains("redundant nested repeat operator"),
                r.err());
    }

    @Test
    void nonUtf8LocaleStillTakesUtf8Arguments() throws IOException, InterruptedException {
        Map<String, String> env = grepEnv();
        env.put("LC_ALL", "C");
        Result r = vexmarGrep(null, env, List.of("-n", "été", "poem.txt"));
        assertEquals("6:café, naïve, ÉTÉ été Été\n", r.out());
        assertEquals(0, r.status);
    }

    @Test
    void launcherFindsTheSourceTreeThroughSymlinksAndReportsAMissingBuild()
            throws IOException, InterruptedException {
        // A relative link to an absolute one: both kinds are followed back to bin/.
        Path links = Files.createTempDirectory(dir, "links");
        Path absolute = Files.createSymbolicLink(links.resolve("absolute"), launcher);
        Path link = Files.createSymbolicLink(dir.resolve("linked-grep"), dir.relativize(absolute));
        Path emptyBuild = Files.createTempDirectory(dir, "build");
        Result r = exec(List.of(link.toString(), "x", "poem.txt"), null, grepEnv(emptyBuild));
        assertEquals(2, r.status);
        assertEquals("", r.out());
        assertEquals("vexmar-grep: " + emptyBuild.resolve("libvexmar.so") + " not found; build first: "
                + sourceDir.resolve("scripts/build.sh") + "\n", r.err());
    }

    @Test
    void libraryAndJarsMayLieOutsideTheBuildTree() throws IOException, InterruptedException {
        Path emptyBuild = Files.createTempDirectory(dir, "build");
        Map<String, String> env = grepEnv(emptyBuild);
        env.put("VEXMAR_LIBRARY", ChildJvm.property("vexmar.library.path"));
        env.put("VEXMAR_JAR", ChildJvm.property("vexmar.jar"));
        env.put("VEXMAR_EXAMPLES_JAR", buildDir.resolve("vexmar-examples.jar").toString());
        Result r = vexmarGrep(null, env, List.of("-c", "colou?r", "poem.txt"));
        assertEquals("", r.err());
        assertEquals("3\n", r.out());
        assertEquals(0, r.status);

        Path missing = emptyBuild.resolve("elsewhere/libvexmar.so");
        env.put("VEXMAR_LIBRARY", missing.toString());
        Result absent = vexmarGrep(null, env, List.of("x", "poem.txt"));
        assertEquals(2, absent.status);
        assertEquals("vexmar-grep: " + missing + " not found; build first: " + sourceDir.resolve("scripts/build.sh")
                + "\n", absent.err());
    }

    @Test
    void sampleTextAnswersTheQuickStartCommand() throws IOException, InterruptedException {
        assumeTrue(gnuGrep, "GNU grep not installed");
        String sample = sourceDir.resolve("examples/sample.txt").toString();
        Result expected = exec(List.of("grep", "-E", "-n", "-i", "colou?r", sample), null, Map.of());
        Result r = vexmarGrep("-n", "-i", "colou?r", sample);
        assertEquals(expected.out(), r.out());
        assertEquals(0, r.status);
        assertTrue(r.out().lines().count() >= 3, r.out());
    }
}
