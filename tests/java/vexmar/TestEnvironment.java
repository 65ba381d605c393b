package vexmar;

import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

/**
 * What the machine running the suite allows, from system properties that a build for another
 * platform sets (unset, the suite runs as on an ordinary host build):
 * <ul>
 * <li>{@code vexmar.test.engine=private}: the library and the test helper each carry their own
 * static copy of the engine, so engine objects, hooks and state are not shared between them;
 * <li>{@code vexmar.test.java}: the command that starts a JVM like this one (the running process
 * may be a dynamic loader or an emulator rather than java);
 * <li>{@code vexmar.test.noChildJvm=true}: this JVM cannot start processes at all.
 * </ul>
 */
final class TestEnvironment {
    private TestEnvironment() {
    }

    /** True when the test helper and the library use one engine, as with a shared libonig. */
    static boolean sharedEngine() {
        return !"private".equals(System.getProperty("vexmar.test.engine"));
    }

    /** Skips the calling test where what it compares lives in two separate copies of the engine. */
    static void assumeSharedEngine() {
        assumeTrue(sharedEngine(), "the library and the test helper each link their own engine");
    }

    /** Skips the calling test where this JVM cannot start a child process. */
    static void assumeChildProcesses() {
        assumeFalse(Boolean.getBoolean("vexmar.test.noChildJvm"), "no child process can be started here");
    }

    /** The command that starts another JVM of this platform. */
    static String javaCommand() {
        String java = System.getProperty("vexmar.test.java");
        if (java != null && !java.isEmpty()) {
            return java;
        }
        return ProcessHandle.current().info().command()
                .orElseThrow(() -> new IllegalStateException("the java command of this JVM is unknown"));
    }
}
