package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Runs a main class in a fresh JVM with -Xcheck:jni, for what needs a process of its own (first
 * use of caches, unloading, resident memory, local references). The JVM's checker prints some
 * findings (local-reference overflow among them) without the "in native method" prefix that the
 * test runner looks for, so the child's whole output is checked here.
 */
final class ChildJvm {
    private static final long DEFAULT_TIMEOUT_SECONDS = 60;

    final int exitCode;
    final List<String> lines;

    private ChildJvm(int exitCode, List<String> lines) {
        this.exitCode = exitCode;
        this.lines = lines;
    }

    static String property(String name) {
        String value = System.getProperty(name);
        if (value == null || value.isEmpty()) {
            throw new AssertionError("system property " + name + " is not set");
        }
        return value;
    }

    /** Class path with the library's jar and the test jar, for mains that use the library directly. */
    static String libraryClassPath() {
        return property("vexmar.jar") + File.pathSeparator + property("vexmar.tests.jar");
    }

    /** Runs {@code mainClass} with no JVM options of its own and at most a minute to end. */
    static ChildJvm run(String classPath, String mainClass, String... args) throws IOException, InterruptedException {
        return run(List.of(), classPath, mainClass, List.of(args), DEFAULT_TIMEOUT_SECONDS);
    }

    /**
     * Runs {@code mainClass} with {@code jvmOptions} before the class name and {@code args} after
     * it, and returns once it has ended. A JVM complaint in the output ends the child at once (a
     * native that leaks local references can take minutes under the checker) and fails the test, as
     * does a child that runs longer than {@code timeoutSeconds}. Skips the calling test where this
     * JVM cannot start a process (an emulated target).
     */
    static ChildJvm run(List<String> jvmOptions, String classPath, String mainClass, List<String> args,
            long timeoutSeconds) throws IOException, InterruptedException {
        TestEnvironment.assumeChildProcesses();
        List<String> command = new ArrayList<>();
        command.add(TestEnvironment.javaCommand());
        command.add("-Xcheck:jni");
        // As the test runner does (run-java-test.sh): no JEP 472 warning on Java 24 and later. The
        // child is this JVM, or the target's of the same version, and every JVM since 17 knows it.
        command.add("--enable-native-access=ALL-UNNAMED");
        // A crash report goes to the temporary folder rather than the build folder the test runs in.
        command.add("-XX:ErrorFile=" + System.getProperty("java.io.tmpdir") + "/vexmar-child-hs_err_pid%p.log");
        command.add("-Dvexmar.library.path=" + property("vexmar.library.path"));
        command.addAll(jvmOptions);
        command.add("-cp");
        command.add(classPath);
        command.add(mainClass);
        command.addAll(args);
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        List<String> lines = Collections.synchronizedList(new ArrayList<>());
        AtomicReference<String> complaint = new AtomicReference<>();
        int exitCode = ChildOutput.collect(process, ChildOutput.JVM_COMPLAINT, timeoutSeconds, lines, null, complaint,
                "child-output");
        if (complaint.get() != null) {
            fail(mainClass + ": " + complaint.get() + "\n" + String.join("\n", lines));
        }
        return new ChildJvm(exitCode, lines);
    }

    /** Fails unless the child ended with status 0. */
    ChildJvm assertSucceeded() {
        assertEquals(0, exitCode, () -> "child exit status\n" + String.join("\n", lines));
        return this;
    }

    /** @return the lines that begin with {@code prefix}, without it */
    List<String> linesStartingWith(String prefix) {
        List<String> result = new ArrayList<>();
        for (String line : lines) {
            if (line.startsWith(prefix)) {
                result.add(line.substring(prefix.length()));
            }
        }
        return result;
    }

    @Override
    public String toString() {
        return "exit code " + exitCode + ", output:\n" + String.join("\n", lines);
    }
}
