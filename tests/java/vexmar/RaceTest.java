package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Shared objects released or recompiled by one thread while others use them, each scenario in a
 * JVM of its own ({@link RaceMain}): the calls that lose the race throw IllegalStateException
 * "handle is invalid", the others give the answers they gave before the race, and the JVM lives
 * through every round.
 */
class RaceTest {
    private static final long TIMEOUT_SECONDS = 300;

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        // scenario, rounds: what the workers do / what the disrupting thread does
        "search, 300",    // onig_search and onig_match, a region each / closes the pattern
        "bulk, 300",      // findAll, count, split, onig_split into a list / closes the pattern
        "names, 300",     // onig_foreach_name, onig_name_to_backref_number / closes the pattern
        "region, 300",    // search into their own regions / closes other threads' regions
        "syntax, 300",    // onig_new and compile() with a shared syntax copy / closes the copy
        "recompile, 300", // findAll, count, split / compiles the same pattern into the object again
        "reopen, 300",    // findAll, count, split / closes the pattern and compiles it into the object again
        "subject, 150",   // scanner, findAll, count and onig_search on shared OnigStrings / closes the OnigStrings
        "scanner, 150",   // a shared scanner on Strings and OnigStrings / closes the scanner
        "line, 150",      // a shared scanner on a shared OnigLine / resets the line again and again, then closes it
    })
    void callsThatLoseTheRaceAreRefusedAndTheOthersAreRight(String scenario, int rounds) throws Exception {
        ChildJvm child = ChildJvm.run(List.of("-Xss4m"), ChildJvm.libraryClassPath(), RaceMain.class.getName(),
                List.of(scenario, Integer.toString(rounds)), TIMEOUT_SECONDS);
        System.out.println(child);
        assertEquals(0, child.exitCode, child::toString);
        List<String> summary = child.linesStartingWith("race " + scenario + " rounds " + rounds + " calls ");
        assertEquals(1, summary.size(), child::toString);
        long calls = Long.parseLong(summary.get(0).split(" ")[0]);
        long refused = Long.parseLong(summary.get(0).split(" ")[2]);
        assertTrue(calls > rounds, "the workers made calls: " + summary);
        // Rounds that release an object for good end with refused calls, unless the workers happened to
        // finish first (a loaded machine schedules them so now and then); recompiling need not refuse any.
        if (!scenario.equals("recompile") && !scenario.equals("reopen")) {
            assertTrue(refused >= rounds / 2, "refused calls: " + summary);
        }
    }
}
