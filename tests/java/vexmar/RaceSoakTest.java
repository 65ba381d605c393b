package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Eight threads using, closing and recompiling shared patterns, regions and syntax copies for a
 * while ({@link RaceSoakMain}); the JVM must live to the end, and every failed call must be a
 * refusal of a closed object. Runs 20 seconds; -Dvexmar.race.soak.seconds=N runs N (for a long
 * local run: {@code tests/run-java-test.sh vexmar.RaceSoakTest -Dvexmar.race.soak.seconds=3600}).
 */
class RaceSoakTest {
    @Test
    void eightThreadsClosingWhatOthersUseNeverCrash() throws Exception {
        long seconds = Long.getLong("vexmar.race.soak.seconds", 20);
        ChildJvm child = ChildJvm.run(List.of("-Xss4m"), ChildJvm.libraryClassPath(), RaceSoakMain.class.getName(),
                List.of(Long.toString(seconds)), seconds + 120);
        System.out.println(child);
        assertEquals(0, child.exitCode, child::toString);
        List<String> summary = child.linesStartingWith("operations ");
        assertEquals(1, summary.size(), child::toString);
        String[] words = summary.get(0).split(" ");
        long operations = Long.parseLong(words[0]);
        long refused = Long.parseLong(words[2]);
        System.out.printf("race soak: %d s, %d operations, %d refused%n", seconds, operations, refused);
        assertTrue(operations > 1_000, "operations: " + summary);
        assertTrue(refused > 0, "objects were closed under other threads: " + summary);
        assertEquals("0", words[4], "unexpected outcomes: " + summary);
    }
}
