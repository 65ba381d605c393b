package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The engine is initialised when the library loads, not lazily inside the first compile (which is
 * not thread-safe and warns). Only a fresh VM has not compiled yet, so the work is done in a child.
 */
class FirstCompileTest {
    private static final List<String> ALL_COMPILED = List.of("0: 0", "1: 0", "2: 0", "3: 0");

    @Test
    void concurrentFirstCompilesSucceedAndNothingWarns() throws Exception {
        ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), FirstCompileMain.class.getName()).assertSucceeded();
        assertEquals(ALL_COMPILED, child.linesStartingWith("compile "));
        assertEquals(List.of(), child.linesStartingWith("warning: "), "no \"You didn't call onig_initialize()\"");
        assertEquals(List.of(), child.linesStartingWith("verbose: "));
    }

    /** Shows that such a listener is in place in time: a pattern the engine warns about reaches it. */
    @Test
    void aWarningAfterTheFirstCompilesReachesTheListener() throws Exception {
        ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), FirstCompileMain.class.getName(), "a]")
                .assertSucceeded();
        assertEquals(ALL_COMPILED, child.linesStartingWith("compile "));
        List<String> warnings = child.linesStartingWith("warning: ");
        assertEquals(1, warnings.size(), warnings::toString);
        assertTrue(warnings.get(0).startsWith("regular expression has ']' without escape"), warnings::toString);
    }
}
