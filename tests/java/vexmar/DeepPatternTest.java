package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Patterns whose compile recurses deeper than a small Java thread's stack holds (subexpression
 * call chains, escape chains) must compile on a deep enough stack or be refused with an engine
 * error; patterns of every construct up to 100 000 units, on a 256 KB thread, never crash.
 */
class DeepPatternTest {
    // Compiling a call chain takes time quadratic in its length (some 10 s at 10 000 groups), so the
    // chains that compile are tried up to a few thousand; 100 000 meets the engine's own limits.
    private static final List<String> COUNTS = List.of("10", "1000", "3000", "100000");

    /** The engine's internal error: a refusal that would say the library handed it something broken. */
    private static final int PARSER_BUG = -11;

    @Test
    void everyConstructCompilesOrIsRefusedOnASmallStack() throws Exception {
        List<String> options = new ArrayList<>(List.of("-Xss256k"));
        ChildJvm child = ChildJvm.run(options, ChildJvm.libraryClassPath(), DeepPatternMain.class.getName(), COUNTS, 900)
                .assertSucceeded();
        assertTrue(child.lines.contains("done"), child::toString);
        int expected = DeepPatternMain.constructs().size() * COUNTS.size();
        List<String> results = new ArrayList<>();
        for (String line : child.lines) {
            if (line.matches(".* \\d+ (ok \\d+|refused -?\\d+)")) {
                results.add(line);
            }
        }
        assertEquals(expected, results.size(), child::toString);
        for (String line : results) {
            if (line.contains(" refused ")) {
                int code = Integer.parseInt(line.substring(line.lastIndexOf(' ') + 1));
                assertTrue(code < 0 && code != PARSER_BUG, () -> "unexpected refusal: " + line);
            }
        }
        // The call chains that overflowed a 256 KB stack at 150 groups now compile and match.
        for (String chain : List.of("ruby forward call chain \\g<name> 3000 ok", "ruby forward call chain \\g'n' 3000 ok",
                "ruby relative call chain \\g<+1> 3000 ok", "ruby mutual recursion 3000 ok",
                "perl_ng named call chain (?&name) 3000 ok", "ruby control escape chain 100000 ok",
                "ruby long alternation 100000 ok 3")) {
            assertTrue(results.stream().anyMatch(l -> l.startsWith(chain)), () -> chain + " in\n" + child);
        }
    }
}
