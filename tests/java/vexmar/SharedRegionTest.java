package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * One region used by several threads at once is a misuse, but it must not crash the JVM: the
 * engine grows a region's arrays and frees its capture-history tree as it searches into it.
 */
class SharedRegionTest {
    @Test
    void threadsSharingOneRegionAreRefusedNeverCrash() throws Exception {
        ChildJvm child = ChildJvm.run(List.of(), ChildJvm.libraryClassPath(), SharedRegionMain.class.getName(),
                List.of("3000"), 120).assertSucceeded();
        List<String> summary = child.linesStartingWith("ops ");
        assertEquals(1, summary.size(), child::toString);
        String[] counts = summary.get(0).split(" ");
        assertTrue(Long.parseLong(counts[0]) > 1000, child::toString);
        // The threads did collide: the refusals show that the conflicts were seen, not missed.
        assertTrue(Long.parseLong(counts[2]) > 0, child::toString);
    }
}
