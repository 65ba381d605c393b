package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Bytes that another thread rewrites during a search: the engine must read only bytes that were
 * checked, so that a lead byte written at the very end of the memory between the check and the
 * engine's read never takes it past the end. Run in a child JVM (RewrittenBytesMain), where a read
 * past a mapping's end is a crash of the child and a failed test rather than of the runner.
 */
class RewrittenBytesTest {
    @Test
    void bytesRewrittenMidSearchGiveAnAnswerOfOneStateNeverARead() throws Exception {
        ChildJvm child = ChildJvm.run(List.of(), ChildJvm.libraryClassPath(), RewrittenBytesMain.class.getName(),
                List.of("1000"), 180);
        child.assertSucceeded();
        List<String> summaries = child.linesStartingWith("mapped searches ");
        summaries.addAll(child.linesStartingWith("direct searches "));
        summaries.addAll(child.linesStartingWith("heap searches "));
        assertEquals(3, summaries.size(), child::toString);
        long refused = 0;
        for (String summary : summaries) {
            String[] counts = summary.split(" ");
            assertTrue(Long.parseLong(counts[0]) > 0, child::toString);
            refused += Long.parseLong(counts[2]);
        }
        // The writer did race the searches: some saw the cut lead and were refused.
        assertTrue(refused > 0, child::toString);
    }
}
