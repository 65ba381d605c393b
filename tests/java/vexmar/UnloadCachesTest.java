package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The library's class loader, once every cache that holds a global class reference is filled, is
 * collected and the library unloaded, under -Xcheck:jni; see UnloadCachesMain.
 */
class UnloadCachesTest {
    @Test
    void theLibrarysLoaderIsCollectedWithEveryCacheFilled() throws Exception {
        // Without vexmar.jar on the child's class path, only the child's own loader can load the library.
        ChildJvm child = ChildJvm.run(ChildJvm.property("vexmar.tests.jar"), UnloadCachesMain.class.getName(),
                ChildJvm.property("vexmar.jar")).assertSucceeded();
        List<String> warnings = child.linesStartingWith("warning ");
        assertEquals(1, warnings.size(), warnings::toString);
        assertTrue(warnings.get(0).startsWith("false regular expression has ']' without escape"), warnings::toString);
        assertEquals(List.of("0"), child.linesStartingWith("search "));
        assertEquals(List.of("OnigCaptureTreeNode[group=0, 0..3, children=3]"), child.linesStartingWith("node "));
        assertEquals(List.of("true"), child.linesStartingWith("mapped "));
        assertTrue(child.lines.contains("loader collected"), child.lines::toString);
        assertTrue(child.lines.contains("library unloaded"), child.lines::toString);
    }
}
