package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A pattern's warnings reach the listener once, when it is compiled, in words a reader can use:
 * the bulk scans, which compile a UTF-8 form of the pattern of their own, add none, and the text
 * quotes the pattern as it was written. A listener that throws ends the compile and nothing else.
 */
@ExtendWith(EngineSettingsExtension.class)
class WarningOnceTest {
    private static final String ORDINARY_TEXT = "regular expression has ']' without escape";
    private static final String VERBOSE_TEXT = "redundant nested repeat operator";

    private final List<String> seen = Collections.synchronizedList(new ArrayList<>());

    @BeforeEach
    void listen() {
        OnigRegex.setWarningListener((message, verbose) -> seen.add((verbose ? "verbose " : "ordinary ") + message));
    }

    /** Pattern, subject holding a match, and the warnings as "KIND TEXT", without the quotation of the pattern. */
    static Stream<Arguments> warningPatterns() {
        String ordinary = "ordinary " + ORDINARY_TEXT;
        String verbose = "verbose " + VERBOSE_TEXT;
        return Stream.of(
                Arguments.of("a]", "a]ba]", List.of(ordinary)),
                Arguments.of("a**", "aab", List.of(verbose)),
                Arguments.of("a]b]c**", "a]b]cc a]b]", List.of(ordinary, ordinary, verbose)),
                // Beyond ASCII, and beyond the Basic Multilingual Plane (two chars, one code point).
                Arguments.of("\u00e9]", "\u00e9]x\u00e9]", List.of(ordinary)),
                Arguments.of("\uD83D\uDE00]", "x\uD83D\uDE00]y", List.of(ordinary)),
                // \A keeps the scans on the UTF-16 pattern itself.
                Arguments.of("\\Aa]", "a]a]", List.of(ordinary)));
    }

    @ParameterizedTest(name = "/{0}/")
    @MethodSource("warningPatterns")
    void compileWarnsOnceAndTheScansAddNothing(String pattern, String subject, List<String> warnings) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            int found = regex.findAll(subject).size();
            assertTrue(found > 0, "the subject holds a match");
            assertEquals(found, regex.count(subject));
            assertTrue(regex.split(subject, 0).size() > 1);
        }
        List<String> delivered = new ArrayList<>(seen);
        assertEquals(warnings.size(), delivered.size(), delivered::toString);
        String quoted = "/" + pattern + "/";
        for (int i = 0; i < warnings.size(); i++) {
            String message = delivered.get(i);
            assertTrue(message.startsWith(warnings.get(i)), delivered::toString);
            assertTrue(message.contains(quoted), () -> message + " does not quote " + quoted);
        }
    }

    @Test
    void aThrowingListenerEndsCompileWithItsException() {
        RuntimeException refusal = new IllegalArgumentException("listener refused");
        int[] calls = {0};
        OnigRegex.setWarningListener((message, verbose) -> {
            calls[0]++;
            throw refusal;
        });
        assertSame(refusal, assertThrows(IllegalArgumentException.class, () -> OnigRegex.compile("a]b]c**")));
        assertEquals(1, calls[0], "warnings after the listener threw");

        listen();
        try (OnigRegex regex = OnigRegex.compile("a]")) {
            assertEquals(List.of("a]", "a]"), regex.findAll("a]xa]").stream().map(OnigMatch::group).toList());
        }
        assertEquals(1, seen.size(), seen::toString);
        assertTrue(seen.get(0).startsWith("ordinary " + ORDINARY_TEXT) && seen.get(0).contains("/a]/"), seen::toString);
    }

    /**
     * In a child JVM, whose resident memory shows a leak: each refused compile, or each scan that
     * compiled a UTF-8 form of its own and lost it to the listener's exception, leaves a pattern
     * behind. The heap is fixed and touched at start so that it cannot pass for native memory.
     */
    @Test
    void aThrowingListenerLeaksNothingAndNeverReachesTheScans() throws Exception {
        int compiles = 20_000;
        int scans = 200_000;
        ChildJvm child = ChildJvm.run(
                List.of("-Xms64m", "-Xmx64m", "-XX:+AlwaysPreTouch", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1",
                        "-Xbatch"),
                ChildJvm.libraryClassPath(), WarningLeakMain.class.getName(),
                List.of(Integer.toString(compiles), Integer.toString(scans)), 600).assertSucceeded();
        System.out.println(child);
        assertEquals(List.of(), child.lines.stream().filter(line -> line.contains("WARNING")).toList());
        assertEquals(List.of(Integer.toString(compiles)), child.linesStartingWith("compile-refused "), child::toString);
        assertEquals(List.of("0"), child.linesStartingWith("scan-failures "), child::toString);
        for (String growth : List.of("compile-growth ", "scan-growth ")) {
            List<String> kb = child.linesStartingWith(growth);
            assertEquals(1, kb.size(), child::toString);
            assertTrue(Long.parseLong(kb.get(0)) < 32 * 1024, () -> growth + kb.get(0) + " kB");
        }
        assertEquals(List.of(""), child.linesStartingWith("done"), child::toString);
    }
}
