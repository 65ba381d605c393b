package vexmar;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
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
        String expectedErr = expected.err().replaceAll("(?m)^grep: ", "vexmar-grep: ");
        assertAll(
                () -> assertEquals(expected.out(), actual.out(), "standard output"),
                () -> assertEquals(expectedErr, actual.err(), "standard error"),
                () -> assertEquals(expected.status, actual.status, "exit status"));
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
                Arguments.of(List.of("-nq", "x", "poem.txt"), "vexmar-grep: invalid option -- 'q'"),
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

    @Test
    void emptyMatchAdvancesByWholeCharacters() throws IOException, InterruptedException {
        // After the empty match of ^ at 0 the search resumes after the surrogate pair, not inside it,
        // so . never takes half a pair.
        Result r = vexmarGrep("\uD83D\uDE00x\n", List.of("-o", "^|."));
        assertEquals("x\n", r.out());
        assertEquals(0, r.status);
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
    void malformedInputIsSearchedWithReplacementsAndPrintedAsRead() throws IOException, InterruptedException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] colourLine = "caf\u00e9 \u00ff colour\n".getBytes(StandardCharsets.ISO_8859_1); // Latin-1, not UTF-8
        bytes.write(colourLine);
        bytes.write(new byte[] {'f', (byte) 0xff, 'c', '\n', 'f', (byte) 0xc3, 'c', '\n'});
        bytes.write("plain\n".getBytes(StandardCharsets.US_ASCII));
        Files.write(dir.resolve("latin1.txt"), bytes.toByteArray());

        Result lines = vexmarGrep("colou?r", "latin1.txt");
        assertArrayEquals(colourLine, lines.out);
        assertEquals(0, lines.status);

        Result matches = vexmarGrep("-o", "f.c", "latin1.txt");
        assertEquals("f\uFFFDc\nf\uFFFDc\n", matches.out());
        assertEquals(0, matches.status);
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
