package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;

/**
 * The engine-wide retry limits that the library starts with stop a runaway search within seconds:
 * a JVM that changes no setting ({@link DefaultLimitsMain}) gets a retry-limit code from
 * onig_search and an OnigException with it from findAll and count.
 */
class DefaultLimitsTest {
    // The limit counts retries, not time: about half a second here, a few seconds on a loaded
    // 32-bit JVM, several times that under the sanitizers; unlimited, the search would run for years.
    private static final long SECONDS = System.getProperty("vexmar.sanitizer") == null ? 10 : 30;
    private static final Set<String> LIMIT_CODES = Set.of(
            Integer.toString(OnigRegex.ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER),
            Integer.toString(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER));

    @Test
    void aRunawaySearchStopsWithinSecondsAtTheDefaults() throws Exception {
        ChildJvm child = ChildJvm.run(List.of(), ChildJvm.libraryClassPath(), DefaultLimitsMain.class.getName(),
                List.of(Long.toString(SECONDS)), 120);
        System.out.println(child);
        assertEquals(0, child.exitCode, child::toString);
        assertEquals(List.of("0 4"), child.linesStartingWith("tame "), "a search that does not run away");
        assertOutcome(child, "onig_search", "returned ");
        assertOutcome(child, "findAll", "threw ");
        assertOutcome(child, "count", "threw ");
    }

    /** {@code call} ended within the time with {@code kind} ("returned " or "threw ") a limit code. */
    private static void assertOutcome(ChildJvm child, String call, String kind) {
        List<String> lines = child.linesStartingWith(call + " ");
        assertEquals(1, lines.size(), () -> call + ": " + child);
        String line = lines.get(0);
        assertTrue(line.startsWith(kind), () -> call + " " + line);
        String code = line.substring(kind.length(), line.indexOf(" in "));
        assertTrue(LIMIT_CODES.contains(code), () -> call + " " + line + ", expected a retry-limit code");
        long ms = Long.parseLong(line.substring(line.indexOf(" in ") + 4, line.lastIndexOf(" ms")));
        assertTrue(ms < SECONDS * 1000, () -> call + " took " + ms + " ms");
    }
}
