package vexmar;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A scanner answers every call as onig_search of each of its patterns from the position does (the
 * match that begins first wins, ties to the lowest index), whichever way it answers the call: its
 * cached loop (with the regex set of its \G patterns), or the set of all its patterns that it
 * switches to once its first 1,024 calls are answered and it times both ways. Each case makes
 * {@value #CALLS} calls on one scanner, cycling through its positions, so that every way answers
 * some of them, and checks each against {@link ScanOracle#scan}.
 *
 * <p>Cases naming a fault show one that the scanner had: the regex sets' cleared regions, a
 * {@code \K} pattern answered from the cache, and answers that depended on the way under a retry
 * limit.
 */
@ExtendWith(EngineSettingsExtension.class)
class ScannerParityTest {
    /** Past the first run (1,024 calls) and a whole timed sample of both ways (64), twice over. */
    static final int CALLS = 3_000;

    static final String FIND_NOT_EMPTY_CLEARED = "(a) the regex sets clear the region of a FIND_NOT_EMPTY pattern";
    static final String K_FROM_CACHE = "(b) a \\K pattern's match found from an earlier position answers from the cache";
    static final String LIMIT_BY_WAY = "(c) under a retry limit the answer depends on the way the scanner chose";

    private static final int CAPTURE = OnigRegex.ONIG_OPTION_CAPTURE_GROUP;
    private static final int NOT_EMPTY = CAPTURE | OnigRegex.ONIG_OPTION_FIND_NOT_EMPTY;

    static Stream<Arguments> cases() {
        String backtracks = "a".repeat(30);
        return Stream.of(
                // FIND_NOT_EMPTY: one pattern searches alone; with several, the set of all of them
                // answers once the scanner times its ways, and several \G patterns form a set on
                // the first call
                Arguments.of("FIND_NOT_EMPTY alone", null, new String[] {"x*|a"}, NOT_EMPTY, "ab", new int[] {0, 1}, 0L),
                Arguments.of("FIND_NOT_EMPTY, all patterns in one set", FIND_NOT_EMPTY_CLEARED, new String[] {"a", "b"},
                        NOT_EMPTY, "ab", new int[] {0}, 0L),
                Arguments.of("FIND_NOT_EMPTY, groups in one set", FIND_NOT_EMPTY_CLEARED,
                        new String[] {"(x)|(b)", "(a)?c"}, NOT_EMPTY, "abc", new int[] {0, 1}, 0L),
                Arguments.of("FIND_NOT_EMPTY, the \\G patterns' set", FIND_NOT_EMPTY_CLEARED,
                        new String[] {"\\Gx", "\\Ga", "b"}, NOT_EMPTY, "ab", new int[] {0}, 0L),
                Arguments.of("FIND_NOT_EMPTY, an empty match refused in a set", FIND_NOT_EMPTY_CLEARED,
                        new String[] {"x*", "\\Gb*", "\\Gb?"}, NOT_EMPTY, "ab", new int[] {0, 1}, 0L),
                // \K: the match begins after where the engine found it, and a search from a later
                // position never tries where it was found
                Arguments.of("\\K from where it was found", null, new String[] {"a\\Kb"}, CAPTURE, "ab", new int[] {0}, 0L),
                Arguments.of("\\K after a call from an earlier position", K_FROM_CACHE, new String[] {"a\\Kb"}, CAPTURE,
                        "ab", new int[] {0, 1}, 0L),
                Arguments.of("\\K beside a pattern that matches later", K_FROM_CACHE, new String[] {"a\\Kb", "b"}, CAPTURE,
                        "ab", new int[] {0, 1}, 0L),
                Arguments.of("\\K with a group, tokens in turn", K_FROM_CACHE, new String[] {"(x)\\K(y)", "\\s+"},
                        CAPTURE, "xy xy", new int[] {0, 1, 2, 3, 4}, 0L),
                // look-behind reads before the position, on every way alike
                Arguments.of("look-behind in the set of all patterns", null, new String[] {"(?<=a)b", "b", "(?<!x)c"},
                        CAPTURE, "abxcbc", new int[] {0, 1, 2, 3, 4, 5}, 0L),
                Arguments.of("look-behind beside \\G patterns", null, new String[] {"\\Gq", "(?<=b)a", "\\G(?<=a)b"},
                        CAPTURE, "aba", new int[] {0, 1, 2}, 0L),
                // a retry limit: every call of the same arguments gets one answer
                Arguments.of("retry limit, nothing reaches it", null, new String[] {"x", "(?:a|a){1,22}b"}, CAPTURE,
                        "ax" + "a".repeat(5), new int[] {0}, 1000L),
                Arguments.of("retry limit reached past the first match", LIMIT_BY_WAY,
                        new String[] {"x", "(?:a|a){1,22}b"}, CAPTURE, "ax" + backtracks, new int[] {0}, 1000L),
                Arguments.of("retry limit reached past the first match, tokens in turn", LIMIT_BY_WAY,
                        new String[] {"\\w", "(?:a|a){1,22}b"}, CAPTURE, "x " + backtracks, new int[] {0, 1}, 1000L));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void everyCallAnswersAsALoopOfSearches(String name, String knownFault, String[] patterns, int options,
            String subject, int[] positions, long retryLimitInSearch) {
        OnigRegex.onig_set_retry_limit_in_search(retryLimitInSearch);
        OnigRegex[] oracle = new OnigRegex[patterns.length];
        try (OnigRegion region = new OnigRegion()) {
            for (int i = 0; i < patterns.length; i++) {
                oracle[i] = OnigRegex.compile(patterns[i], options, OnigSyntaxType.ONIGURUMA);
            }
            ScanOracle.Utf8 text = new ScanOracle.Utf8(subject);
            List<ScanOracle.ScanAnswer> want = new ArrayList<>();
            for (int p : positions) {
                want.add(ScanOracle.scan(oracle, text, p, region));
            }
            if (LIMIT_BY_WAY.equals(knownFault)) {
                assertTrue(want.stream().anyMatch(ScanOracle.ScanAnswer::hasError), "the fixture reaches no limit");
            }
            // What each position got, with the calls that got it, and the calls that got what no loop gives.
            List<Map<String, List<Integer>>> got = new ArrayList<>();
            for (int k = 0; k < positions.length; k++) {
                got.add(new TreeMap<>());
            }
            List<String> wrong = new ArrayList<>();
            try (OnigScanner scanner = new OnigScanner(patterns, options, OnigSyntaxType.ONIGURUMA);
                    OnigString cached = new OnigString(subject)) {
                for (int call = 0; call < CALLS; call++) {
                    int k = call % positions.length;
                    String answer;
                    try {
                        answer = ScanOracle.describe(scanner.findNextMatch(cached, positions[k]));
                    } catch (OnigException e) {
                        answer = "error " + e.getCode();
                    }
                    got.get(k).computeIfAbsent(answer, a -> new ArrayList<>()).add(call);
                    if (!want.get(k).allows(answer) && wrong.size() < 5) {
                        wrong.add("call " + call + " from " + positions[k] + ": " + answer + ", want " + want.get(k));
                    }
                }
            }
            StringBuilder report = new StringBuilder();
            for (int k = 0; k < positions.length; k++) {
                if (got.get(k).size() > 1 || !want.get(k).allows(got.get(k).keySet().iterator().next())) {
                    report.append("\n  from ").append(positions[k]).append(", want ").append(want.get(k)).append(':');
                    got.get(k).forEach((answer, calls) -> report.append("\n    ").append(answer).append(" on ")
                            .append(calls.size()).append(" calls, the first ").append(calls.get(0)));
                }
            }
            String where = String.join(" | ", patterns) + " in \"" + subject + "\"";
            assertTrue(report.length() == 0, () -> where + report + "\n  " + String.join("\n  ", wrong));
        } finally {
            for (OnigRegex r : oracle) {
                if (r != null) {
                    r.close();
                }
            }
        }
    }
}
