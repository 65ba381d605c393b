package vexmar;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.regex.Pattern;

/**
 * Watches a child JVM's output for complaints. Free of JUnit, so that {@link FuzzSupervisor} can
 * use it from the command line as well.
 */
final class ChildOutput {
    /** Lines that the JVM's JNI checker or crash handler prints. */
    static final Pattern JVM_COMPLAINT = Pattern.compile(
            "WARNING: JNI|WARNING in native method|FATAL ERROR in native method|JNI call made"
                    + "|local refs|hs_err_pid|SIGSEGV");

    private ChildOutput() {
    }

    /**
     * Reads {@code process}'s output into {@code lines} (and {@code echo}, if not null) until it
     * ends. The first line that {@code complaintPattern} finds, a failed read, or a run past
     * {@code limitSeconds} goes into {@code complaint} and ends the process at once.
     *
     * @return the process's exit status
     */
    static int collect(Process process, Pattern complaintPattern, long limitSeconds, List<String> lines,
            PrintStream echo, AtomicReference<String> complaint, String readerName) throws InterruptedException {
        Thread reader = new Thread(() -> {
            try (BufferedReader in = new BufferedReader(
                    new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
                String line;
                while ((line = in.readLine()) != null) {
                    lines.add(line);
                    if (echo != null) {
                        echo.println(line);
                    }
                    if (complaintPattern.matcher(line).find() && complaint.compareAndSet(null, line)) {
                        process.destroyForcibly();
                    }
                }
            } catch (IOException e) {
                complaint.compareAndSet(null, "reading the output failed: " + e);
            }
        }, readerName);
        reader.start();
        if (!process.waitFor(limitSeconds, TimeUnit.SECONDS)) {
            complaint.compareAndSet(null, "no end after " + limitSeconds + " s");
            process.destroyForcibly();
            process.waitFor();
        }
        reader.join();
        return process.exitValue();
    }
}
