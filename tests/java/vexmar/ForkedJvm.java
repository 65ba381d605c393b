package vexmar;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * A main class of the test jar run in a new JVM under -Xcheck:jni, with the library and test jars
 * on its class path, for what needs a process of its own (first use of caches, resident memory).
 */
final class ForkedJvm {
    final int exitCode;
    final String output;

    private ForkedJvm(int exitCode, String output) {
        this.exitCode = exitCode;
        this.output = output;
    }

    static String property(String name) {
        String value = System.getProperty(name);
        if (value == null || value.isEmpty()) {
            throw new IllegalStateException("system property " + name + " is not set");
        }
        return value;
    }

    /**
     * Runs {@code main} with {@code jvmOptions} before the class name and {@code args} after it,
     * and waits at most {@code timeoutSeconds}. Skips the calling test where this JVM cannot start
     * another one (an emulated target).
     */
    static ForkedJvm run(List<String> jvmOptions, Class<?> main, List<String> args, long timeoutSeconds)
            throws IOException, InterruptedException {
        TestEnvironment.assumeChildProcesses();
        List<String> command = new ArrayList<>();
        command.add(TestEnvironment.javaCommand());
        command.add("-Xcheck:jni");
        command.add("-XX:ErrorFile=" + System.getProperty("java.io.tmpdir") + "/vexmar-forked-hs_err_pid%p.log");
        command.add("-Dvexmar.library.path=" + property("vexmar.library.path"));
        command.addAll(jvmOptions);
        command.add("-cp");
        command.add(property("vexmar.jar") + File.pathSeparator + property("vexmar.tests.jar"));
        command.add(main.getName());
        command.addAll(args);
        Path log = Files.createTempFile("vexmar-forked", ".log");
        try {
            Process process = new ProcessBuilder(command).redirectErrorStream(true).redirectOutput(log.toFile())
                    .start();
            if (!process.waitFor(timeoutSeconds, TimeUnit.SECONDS)) {
                process.destroyForcibly().waitFor();
                throw new AssertionError(main.getSimpleName() + " did not end within " + timeoutSeconds + " s:\n"
                        + Files.readString(log, StandardCharsets.UTF_8));
            }
            return new ForkedJvm(process.exitValue(), Files.readString(log, StandardCharsets.UTF_8));
        } finally {
            Files.deleteIfExists(log);
        }
    }

    boolean jvmComplained() {
        return ChildOutput.JVM_COMPLAINT.matcher(output).find();
    }

    /** @return the values of the output lines "key value", in order */
    List<String> values(String key) {
        List<String> values = new ArrayList<>();
        for (String line : output.split("\n")) {
            if (line.startsWith(key + " ")) {
                values.add(line.substring(key.length() + 1).trim());
            }
        }
        return values;
    }

    @Override
    public String toString() {
        return "exit code " + exitCode + ", output:\n" + output;
    }
}
