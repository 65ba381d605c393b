package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Lone surrogates, which Java strings may hold: each is one character that matches only itself, as
 * java.util.regex has it, in patterns and subjects, on every way a search can take (UTF-16 and
 * UTF-8 forms, native subjects, the scanner, the java.util.regex-style API), against
 * java.util.regex itself.
 */
class LoneSurrogateTest {

    private static final String HIGH = "\uD800";
    private static final String HIGH2 = "\uD801";
    private static final String LOW = "\uDC00";
    private static final String PAIR = "\uD800\uDC00";

    /** Which other ways read the pattern as java.util.regex does. */
    enum Ways { ALL, NO_ENGINE_SYNTAX, NO_SCANNER }

    static Stream<Arguments> cases() {
        return Stream.of(
                Arguments.of(".", HIGH + "a", Ways.ALL),
                Arguments.of(".", LOW + HIGH, Ways.ALL),
                Arguments.of("(.)([^a])xyz", HIGH2 + PAIR + "xyz", Ways.ALL),
                // the class holds a pair, U+103FF, and the subject a lone surrogate before "at"
                Arguments.of("[^\uD800\uDFFFcd]at", HIGH + "at", Ways.ALL),
                Arguments.of("[\uD800-\uDBFF]", HIGH + "x" + "\uD83D\uDE00", Ways.ALL),
                Arguments.of("^.$", HIGH, Ways.ALL),
                Arguments.of("\\p{Cs}", "a" + LOW + HIGH + "b\uD83D\uDE00", Ways.ALL),
                Arguments.of("\\W", HIGH + "a", Ways.ALL),
                Arguments.of("(?i)" + LOW, LOW + "A" + LOW, Ways.ALL),
                Arguments.of("\uFFFD", "x" + HIGH, Ways.ALL),
                Arguments.of("\\uD800", "a" + HIGH + "b", Ways.ALL),
                Arguments.of("\\uD800+", HIGH + HIGH + PAIR, Ways.ALL),
                Arguments.of("\\x{D800}", "a" + HIGH + PAIR, Ways.NO_ENGINE_SYNTAX),
                // two escapes of a pair's halves are two lone surrogates in java.util.regex
                Arguments.of("\\x{D83D}\\x{DE00}", "\uD83D\uDE00", Ways.NO_ENGINE_SYNTAX),
                // a lone surrogate in the pattern, the last unit or not, never the first half of a pair
                Arguments.of(HIGH, "x\uFFFD", Ways.ALL),
                Arguments.of(HIGH, "x" + HIGH, Ways.ALL),
                Arguments.of(HIGH, PAIR, Ways.ALL),
                Arguments.of("a" + HIGH, "a" + PAIR + "a" + HIGH, Ways.ALL),
                Arguments.of(HIGH + ".", PAIR + HIGH + "z", Ways.ALL),
                Arguments.of(LOW, PAIR + LOW, Ways.ALL),
                Arguments.of("\\Qa" + HIGH + ".\\E", "a" + HIGH + ".a" + PAIR + ".", Ways.NO_ENGINE_SYNTAX),
                Arguments.of("[a" + HIGH + "]+", "a" + HIGH + PAIR + "a", Ways.ALL),
                // a back-reference compares units, in java.util.regex too: it matches half a pair
                Arguments.of("(.)\\1", HIGH + PAIR, Ways.NO_SCANNER));
    }

    /** Every match of a find loop, each as its groups' bounds. */
    static List<String> javaMatches(String regex, String subject) {
        List<String> out = new ArrayList<>();
        Matcher m = Pattern.compile(regex).matcher(subject);
        while (m.find()) {
            out.add(bounds(m.groupCount(), m::start, m::end));
        }
        return out;
    }

    static String bounds(int groups, java.util.function.IntUnaryOperator start, java.util.function.IntUnaryOperator end) {
        StringBuilder sb = new StringBuilder();
        for (int g = 0; g <= groups; g++) {
            sb.append(g == 0 ? "" : " ").append(start.applyAsInt(g)).append('-').append(end.applyAsInt(g));
        }
        return sb.toString();
    }

    @ParameterizedTest
    @MethodSource("cases")
    void everyWayGivesJavaUtilRegexAnswer(String regex, String subject, Ways ways) {
        List<String> expected = javaMatches(regex, subject);
        String name = "/" + escape(regex) + "/ on \"" + escape(subject) + "\"";

        try (OnigPattern pattern = OnigPattern.compile(regex, 0)) {
            List<String> found = new ArrayList<>();
            try (OnigMatcher m = pattern.matcher(subject)) {
                while (m.find()) {
                    found.add(bounds(m.groupCount(), m::start, m::end));
                }
            }
            assertEquals(expected, found, name + ": OnigMatcher");
            try (Stream<java.util.regex.MatchResult> results = pattern.results(subject)) {
                assertEquals(expected, results.map(r -> bounds(r.groupCount(), r::start, r::end))
                        .collect(Collectors.toList()), name + ": results()");
            }
        }
        if (ways == Ways.NO_ENGINE_SYNTAX) {
            return;
        }
        try (OnigRegex engine = OnigRegex.compile(regex); OnigRegion region = new OnigRegion();
                OnigString text = new OnigString(subject)) {
            assertEquals(expected, searchLoop(engine, region, subject.length(),
                    (at) -> engine.onig_search(subject, subject.length(), at, subject.length(), region, 0)),
                    name + ": onig_search of the String");
            assertEquals(expected, searchLoop(engine, region, subject.length(),
                    (at) -> engine.onig_search(text, subject.length(), at, subject.length(), region, 0)),
                    name + ": onig_search of an OnigString");
        }
        if (ways == Ways.NO_SCANNER) {
            return;
        }
        try (OnigScanner scanner = new OnigScanner(new String[] {regex});
                OnigString text = new OnigString(subject)) {
            List<String> found = new ArrayList<>();
            int at = 0;
            while (at <= subject.length()) {
                OnigScannerMatch match = scanner.findNextMatch(text, at);
                if (match == null) {
                    break;
                }
                found.add(bounds(match.groupCount(), match::start, match::end));
                at = match.end(0) > match.start(0) ? match.end(0) : match.end(0) + 1;
            }
            assertEquals(expected, found, name + ": OnigScanner");
        }
    }

    interface Search {
        int from(int at);
    }

    static List<String> searchLoop(OnigRegex regex, OnigRegion region, int length, Search search) {
        List<String> out = new ArrayList<>();
        int at = 0;
        while (at <= length && search.from(at) >= 0) {
            out.add(bounds(region.count() - 1, region::begin, region::end));
            at = region.end(0) > region.begin(0) ? region.end(0) : region.end(0) + 1;
        }
        return out;
    }

    static String escape(String s) {
        StringBuilder sb = new StringBuilder();
        for (char c : s.toCharArray()) {
            if (c < 0x20 || c > 0x7E) {
                sb.append(String.format("\\u%04X", (int) c));
            } else {
                sb.append(c);
            }
        }
        return sb.toString();
    }
}
