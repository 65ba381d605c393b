package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/**
 * The library loaded through a class loader of its own is unloaded when that loader is collected
 * (JNI_OnUnload), and the process goes on and ends cleanly, without a JNI complaint; see UnloadMain.
 */
class UnloadTest {
    private static ChildJvm unloadAfter(String mode) throws Exception {
        String tests = ChildJvm.property("vexmar.tests.jar");
        return ChildJvm.run(tests, UnloadMain.class.getName(), mode, ChildJvm.property("vexmar.jar"), tests);
    }

    private static void assertUnloadedAndLoadedAgain(ChildJvm child) {
        child.assertSucceeded();
        assertTrue(child.lines.contains("first loader collected"), child.lines::toString);
        assertTrue(child.lines.contains("library loaded again"), child.lines::toString);
    }

    @Test
    void libraryUnloadsWithItsLoaderAndLoadsAgain() throws Exception {
        ChildJvm child = unloadAfter("compile");
        assertUnloadedAndLoadedAgain(child);
        assertEquals(2, child.lines.stream().filter(l -> l.equals("search 2 group b")).count(), child.lines::toString);
    }

    @Test
    void libraryUnloadsAfterEveryCacheWasFilled() throws Exception {
        ChildJvm child = unloadAfter("everything");
        assertUnloadedAndLoadedAgain(child);
        assertTrue(child.lines.contains("search 2 group b, capture tree true, warned true"), child.lines::toString);
    }
}
