package vexmar;

import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;
import java.util.regex.Pattern;

/**
 * Runs {@link FuzzMain} in a child JVM with -Xcheck:jni, so that a crash in native code is
 * reported as a failure with the seed and the case in progress (read from the child's
 * {@link FuzzTrace}) instead of taking the caller down. A JNI warning ends the child at once; a
 * child that dies is asked to run the dead case alone once more, to tell whether it crashes by
 * itself.
 *
 * <p>As a program ({@code tests/fuzz.sh}): {@code FuzzSupervisor SECONDS SEED}, with the library in
 * the system property {@code vexmar.library.path}; the exit status is 0 when the run passed.
 */
public final class FuzzSupervisor {
    /** What the JVM's JNI checker prints; the child is ended at once. */
    private static final Pattern JNI_COMPLAINT = Pattern.compile(
            "WARNING: JNI|WARNING in native method|FATAL ERROR in native method|JNI call made|local refs");
    /** What the JVM's crash handler prints. */
    private static final Pattern CRASH_LINE = Pattern.compile("^# (SIG|Problematic frame|C  \\[|j  |V  \\[|Internal)");
    private static final long GRACE_SECONDS = 120;

    /** The outcome of one child run. */
    static final class Result {
        final long seed;
        final int exitCode;
        final List<String> lines;
        final String complaint;
        final String lastCase;
        final String replay;
        final Path dir;

        Result(long seed, int exitCode, List<String> lines, String complaint, String lastCase, String replay,
                Path dir) {
            this.dir = dir;
            this.seed = seed;
            this.exitCode = exitCode;
            this.lines = lines;
            this.complaint = complaint;
            this.lastCase = lastCase;
            this.replay = replay;
        }

        /** Removes the trace and crash reports that a failed run keeps. */
        void deleteFiles() {
            deleteQuietly(dir);
        }

        boolean passed() {
            return exitCode == 0 && complaint == null;
        }

        boolean died() {
            return complaint != null || (exitCode != 0 && exitCode != 1);
        }

        String summary() {
            for (String line : lines) {
                if (line.startsWith(FuzzMain.SUMMARY)) {
                    return line;
                }
            }
            return null;
        }

        String report() {
            StringBuilder sb = new StringBuilder();
            sb.append(passed() ? "fuzz run passed" : "fuzz run FAILED").append(", seed 0x")
                    .append(Long.toHexString(seed)).append(", exit status ").append(exitCode).append('\n');
            if (complaint != null) {
                sb.append("the JVM complained: ").append(complaint).append('\n');
            }
            if (died()) {
                sb.append(exitCode == 3 ? "a case ran too long" : "the fuzzing JVM died");
                sb.append("; case in progress:\n").append(lastCase).append('\n');
                for (String line : lines) {
                    if (CRASH_LINE.matcher(line).find()) {
                        sb.append(line).append('\n');
                    }
                }
                if (replay != null) {
                    sb.append("the same case run alone:\n").append(replay).append('\n');
                }
            }
            sb.append("---- fuzzer output ----\n");
            for (String line : lines) {
                if (!line.startsWith("#")) {
                    sb.append(line).append('\n');
                }
            }
            return sb.toString();
        }
    }

    private FuzzSupervisor() {
    }

    private static List<String> command(String libraryPath, String classPath, Path dir, List<String> args) {
        List<String> command = new ArrayList<>();
        command.add(TestEnvironment.javaCommand());
        command.add("-Xcheck:jni");
        command.add("--enable-native-access=ALL-UNNAMED");
        command.add("-Xss4m");
        command.add("-XX:-CreateCoredumpOnCrash");
        command.add("-XX:ErrorFile=" + dir.resolve("hs_err_pid%p.log"));
        command.add("-Dvexmar.library.path=" + libraryPath);
        command.add("-cp");
        command.add(classPath);
        command.add(FuzzMain.class.getName());
        command.addAll(args);
        return command;
    }

    /** Runs the child and collects its output; a JNI complaint or a run past {@code limitSeconds} ends it. */
    private static int runChild(List<String> command, long limitSeconds, List<String> lines, PrintStream echo,
            AtomicReference<String> complaint) throws IOException, InterruptedException {
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        return ChildOutput.collect(process, JNI_COMPLAINT, limitSeconds, lines, echo, complaint, "fuzz-output");
    }

    /**
     * Fuzzes for {@code seconds} from {@code seed} in a child JVM. {@code extraArgs} go to
     * {@link FuzzMain}; {@code echo}, if not null, receives the child's output as it comes.
     */
    static Result run(String libraryPath, String classPath, long seconds, long seed, List<String> extraArgs,
            PrintStream echo) throws IOException, InterruptedException {
        Path dir = Files.createTempDirectory("vexmar-fuzz-");
        Path trace = dir.resolve("trace.bin");
        List<String> args = new ArrayList<>(List.of("--seconds", String.valueOf(seconds), "--seed",
                "0x" + Long.toHexString(seed), "--trace", trace.toString()));
        args.addAll(extraArgs);
        List<String> lines = Collections.synchronizedList(new ArrayList<>());
        AtomicReference<String> complaint = new AtomicReference<>();
        int exit = runChild(command(libraryPath, classPath, dir, args), seconds + GRACE_SECONDS, lines, echo,
                complaint);
        String lastCase = FuzzTrace.read(trace);
        String replay = null;
        boolean died = complaint.get() != null || (exit != 0 && exit != 1);
        long deadCase = caseOf(lastCase);
        if (died && exit != 3 && deadCase >= 0 && !extraArgs.contains("--crash-at-case")) {
            List<String> replayLines = Collections.synchronizedList(new ArrayList<>());
            AtomicReference<String> replayComplaint = new AtomicReference<>();
            List<String> replayArgs = new ArrayList<>(List.of("--seed", "0x" + Long.toHexString(seed), "--trace",
                    dir.resolve("replay.bin").toString(), "--only-case", String.valueOf(deadCase), "--verbose"));
            int replayExit = runChild(command(libraryPath, classPath, dir, replayArgs), 120, replayLines, null,
                    replayComplaint);
            List<String> steps = new ArrayList<>();
            for (String line : replayLines) {
                if (!line.startsWith("#")) {
                    steps.add(line);
                }
            }
            int from = Math.max(0, steps.size() - 40);
            replay = "exit status " + replayExit + (replayComplaint.get() != null ? ", " + replayComplaint.get() : "")
                    + (replayExit == 0 || replayExit == 1 ? " (does not crash alone)" : " (crashes alone)") + "\n"
                    + String.join("\n", steps.subList(from, steps.size()));
        }
        if (!died) {
            deleteQuietly(dir);
        } else {
            lastCase += "\n(trace and crash reports kept in " + dir + ")";
        }
        return new Result(seed, exit, new ArrayList<>(lines), complaint.get(), lastCase, replay, dir);
    }

    private static long caseOf(String lastCase) {
        java.util.regex.Matcher m = Pattern.compile(", case (\\d+)").matcher(lastCase);
        return m.find() ? Long.parseLong(m.group(1)) : -1;
    }

    private static void deleteQuietly(Path dir) {
        try (var files = Files.list(dir)) {
            for (Path p : (Iterable<Path>) files::iterator) {
                Files.deleteIfExists(p);
            }
            Files.deleteIfExists(dir);
        } catch (IOException e) {
            // a leftover temporary folder is harmless
        }
    }

    /** The class path of this JVM: the library's jar and the test jar. */
    static String ownClassPath() {
        String vexmarJar = System.getProperty("vexmar.jar");
        String testsJar = System.getProperty("vexmar.tests.jar");
        if (vexmarJar != null && testsJar != null) {
            return vexmarJar + File.pathSeparator + testsJar;
        }
        return System.getProperty("java.class.path");
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 1) {
            System.err.println("usage: FuzzSupervisor SECONDS [SEED]");
            System.exit(2);
        }
        long seconds = Long.parseLong(args[0]);
        long seed = args.length > 1 ? FuzzMain.parseSeed(args[1]) : System.nanoTime();
        String library = System.getProperty("vexmar.library.path");
        if (library == null) {
            System.err.println("set -Dvexmar.library.path to the library under test");
            System.exit(2);
        }
        System.out.println("fuzzing for " + seconds + " s with seed 0x" + Long.toHexString(seed));
        Result result = run(library, ownClassPath(), seconds, seed, List.of(), System.out);
        System.out.println();
        System.out.println(result.passed() ? "fuzz run passed, seed 0x" + Long.toHexString(seed)
                : result.report());
        System.exit(result.passed() ? 0 : 1);
    }
}
