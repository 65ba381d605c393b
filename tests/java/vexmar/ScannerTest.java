package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** OnigScanner: the first of several patterns from a position, against a loop of searches. */
@ExtendWith(EngineSettingsExtension.class)
class ScannerTest {
    private static final String EMOJI = "\uD83D\uDE00";

    private static final String[] POOL = {
        "a+", "b", "\\Gab", "\\Ga", "x*", "(a)(b)?", "(?<=a)b", "\\w+", "$", "^b", "\u00e9+", EMOJI,
        "\\s+", "c|d", "(?<n>b)a", "[^a ]+", "a(?=b)", "(x)|(b)", "\\b", "\\Gb|c", "(?i)A\u00c9",
        "(^|\\G)b", "\\G\\s*", "\\G(x)|(a)", "\\Ga\\Kb",
    };

    private static final String ALPHABET = "ab xc\u00e9\n" + EMOJI;

    /** A scanner's answer as text: "index:begin-end,begin-end..." or "none". */
    static String describe(OnigScannerMatch m) {
        if (m == null) {
            return "none";
        }
        StringBuilder sb = new StringBuilder().append(m.index()).append(':');
        for (int g = 0; g <= m.groupCount(); g++) {
            sb.append(g > 0 ? "," : "").append(m.start(g)).append('-').append(m.end(g));
        }
        return sb.toString();
    }

    /** The answer of a loop of onig_search over the patterns compiled for UTF-16. */
    static String expected(OnigRegex[] patterns, String subject, int position) {
        int best = -1;
        String answer = "none";
        int bestStart = 0;
        try (OnigRegion region = new OnigRegion()) {
            for (int i = 0; i < patterns.length; i++) {
                int r = patterns[i].onig_search(subject, subject.length(), position, subject.length(), region, 0);
                if (r >= 0 && (best < 0 || region.begin(0) < bestStart)) {
                    best = i;
                    bestStart = region.begin(0);
                    StringBuilder sb = new StringBuilder().append(i).append(':');
                    for (int g = 0; g < region.count(); g++) {
                        int b = region.begin(g);
                        int e = region.end(g);
                        sb.append(g > 0 ? "," : "").append(b == OnigRegion.NOT_POSITION ? -1 : b).append('-')
                                .append(e == OnigRegion.NOT_POSITION ? -1 : e);
                    }
                    answer = sb.toString();
                }
            }
        }
        return answer;
    }

    static OnigRegex[] compileAll(String[] patterns) {
        OnigRegex[] compiled = new OnigRegex[patterns.length];
        for (int i = 0; i < patterns.length; i++) {
            compiled[i] = OnigRegex.compile(patterns[i], OnigRegex.ONIG_OPTION_CAPTURE_GROUP, OnigSyntaxType.ONIGURUMA);
        }
        return compiled;
    }

    static void closeAll(OnigRegex[] compiled) {
        for (OnigRegex r : compiled) {
            r.close();
        }
    }

    static String randomSubject(Random random) {
        StringBuilder sb = new StringBuilder();
        int n = random.nextInt(24);
        for (int i = 0; i < n; i++) {
            int k = random.nextInt(ALPHABET.length() - 1);
            sb.append(k == ALPHABET.length() - 2 ? EMOJI : String.valueOf(ALPHABET.charAt(k)));
        }
        return sb.toString();
    }

    /** Positions a tokenizer would ask from, with some jumps back; never between a pair's halves. */
    static List<Integer> positions(Random random, String subject) {
        List<Integer> out = new ArrayList<>();
        for (int i = 0; i < 12; i++) {
            int p = random.nextInt(subject.length() + 1);
            if (p > 0 && p < subject.length() && Character.isLowSurrogate(subject.charAt(p))) {
                p--;
            }
            out.add(p);
        }
        out.sort(null);
        if (random.nextBoolean() && !out.isEmpty()) {
            out.add(out.get(0));
        }
        return out;
    }

    /**
     * Makes the calls that a new scanner answers with its cached loop alone (kFirstRun of
     * src/vexmar_strategy.h), so that the next ones are answered both ways in turn when it can
     * search all its patterns in one set.
     */
    static void pastFirstRun(OnigScanner scanner) {
        for (int call = 0; call < 1024; call++) {
            scanner.findNextMatch("", 0);
        }
    }

    @Test
    void randomScannersAnswerAsALoopOfSearches() {
        Random random = new Random(0x5ca77e5L);
        for (int round = 0; round < 150; round++) {
            int n = 1 + random.nextInt(6);
            String[] patterns = new String[n];
            for (int i = 0; i < n; i++) {
                patterns[i] = POOL[random.nextInt(POOL.length)];
            }
            OnigRegex[] oracle = compileAll(patterns);
            try (OnigScanner scanner = new OnigScanner(patterns)) {
                pastFirstRun(scanner);
                // Two subjects asked in turn: the scanner's memory of one must not answer for the other.
                String first = randomSubject(random);
                String second = random.nextBoolean() ? new String(first) : randomSubject(random);
                try (OnigString cached = new OnigString(first); OnigLine line = new OnigLine()) {
                    for (int p : positions(random, first)) {
                        String want = expected(oracle, first, p);
                        String where = String.join(" | ", patterns) + " in '" + first + "' from " + p;
                        assertEquals(want, describe(scanner.findNextMatch(first, p)), where);
                        assertEquals(want, describe(scanner.findNextMatch(cached, p)), where + " (OnigString)");
                        // The line is reset between the two texts: each reset must be searched anew.
                        assertEquals(want, describe(scanner.findNextMatch(line.reset(first), p)), where + " (OnigLine)");
                        int q = Math.min(p, second.length());
                        if (q > 0 && q < second.length() && Character.isLowSurrogate(second.charAt(q))) {
                            q--;
                        }
                        String wantSecond = expected(oracle, second, q);
                        String whereSecond = String.join(" | ", patterns) + " in '" + second + "' from " + q;
                        assertEquals(wantSecond, describe(scanner.findNextMatch(second, q)), whereSecond);
                        assertEquals(wantSecond, describe(scanner.findNextMatch(line.reset(second), q)),
                                whereSecond + " (OnigLine)");
                    }
                }
            } finally {
                closeAll(oracle);
            }
        }
    }

    static Stream<Arguments> cases() {
        return Stream.of(
                // ties go to the lowest index; an earlier match beats a lower index
                Arguments.of(new String[] {"b", "ab", "a"}, "xab", 0, "1:1-3"),
                Arguments.of(new String[] {"a", "ab"}, "xab", 0, "0:1-2"),
                Arguments.of(new String[] {"c", "b"}, "abc", 0, "1:1-2"),
                // \G is anchored at the position asked from
                Arguments.of(new String[] {"\\Gb"}, "ab", 0, "none"),
                Arguments.of(new String[] {"\\Gb"}, "ab", 1, "0:1-2"),
                Arguments.of(new String[] {"\\Ga", "a"}, "aba", 1, "1:2-3"),
                // several \G patterns are searched together; a tie still goes to the lowest index,
                // and a match that \K moves still begins where it is reported
                Arguments.of(new String[] {"a", "\\Gb", "(^|\\G)a"}, "ba", 0, "1:0-1"),
                Arguments.of(new String[] {"\\Gx", "b", "(^|\\G)b"}, "ab", 1, "1:1-2"),
                Arguments.of(new String[] {"\\Gx", "(^|\\G)b", "b"}, "ab", 1, "1:1-2,1-1"),
                Arguments.of(new String[] {"\\Ga\\Kb", "\\Gab", "(^|\\G)x", "b"}, "ab", 0, "1:0-2"),
                Arguments.of(new String[] {"\\Gb", "(\\G|\\n)a", "a", "\\Gx"}, "b\na", 1, "1:1-3,1-2"),
                // empty matches, at the position and at the end
                Arguments.of(new String[] {"x*", "a"}, "ab", 1, "0:1-1"),
                Arguments.of(new String[] {"$"}, "ab", 2, "0:2-2"),
                Arguments.of(new String[] {"a"}, "", 0, "none"),
                // groups that take no part, named groups counted as groups
                Arguments.of(new String[] {"(x)|(b)"}, "ab", 0, "0:1-2,-1--1,1-2"),
                Arguments.of(new String[] {"(?<n>a)(b)?"}, "ac", 0, "0:0-1,0-1,-1--1"),
                // char indices around characters of two and four bytes and of two chars
                Arguments.of(new String[] {"b"}, "\u00e9" + EMOJI + "b", 0, "0:3-4"),
                Arguments.of(new String[] {"(" + EMOJI + ")"}, "a" + EMOJI, 1, "0:1-3,1-3"),
                Arguments.of(new String[] {"."}, EMOJI + "b", 2, "0:2-3"),
                // \xHH as grammars written for the engine on UTF-8 mean it
                Arguments.of(new String[] {"\\x41+"}, "bAA", 0, "0:1-3"),
                Arguments.of(new String[] {"[\\x00-\\x7F]+"}, "\u00e9ab\u00e9", 0, "0:1-3"),
                Arguments.of(new String[] {"\\xE2\\x82\\xAC"}, "1\u20ac", 0, "0:1-2"),
                // the engine's own syntax by default, as VS Code compiles grammars: Ruby's refuses
                // this look-behind, and reads \N otherwise
                Arguments.of(new String[] {"(?<=a.*)b"}, "xaab", 0, "0:3-4"),
                Arguments.of(new String[] {"\\N"}, "\na", 0, "0:1-2"),
                // a lone surrogate reads as one character that nothing but . matches
                Arguments.of(new String[] {"b", "."}, "\uD800b", 0, "1:0-1"),
                Arguments.of(new String[] {"b"}, "\uDC00\uD800b", 0, "0:2-3"));
    }

    @ParameterizedTest(name = "{0} in {1} from {2}")
    @MethodSource("cases")
    void answersTheFirstMatchFromThePosition(String[] patterns, String subject, int position, String want) {
        try (OnigScanner scanner = new OnigScanner(patterns); OnigString cached = new OnigString(subject);
                OnigLine line = new OnigLine(subject)) {
            assertEquals(want, describe(scanner.findNextMatch(subject, position)));
            assertEquals(want, describe(scanner.findNextMatch(cached, position)), "OnigString");
            assertEquals(want, describe(scanner.findNextMatch(line, position)), "OnigLine");
            // asked again, now from the scanner's memory; then both of its ways of answering
            assertEquals(want, describe(scanner.findNextMatch(cached, position)), "again");
            pastFirstRun(scanner);
            for (int call = 0; call < 64; call++) {
                assertEquals(want, describe(scanner.findNextMatch(cached, position)), "call " + call);
            }
        }
    }

    @Test
    void memoryOfTheLastSubjectNeverAnswersForAnother() {
        try (OnigScanner scanner = new OnigScanner(new String[] {"b", "c"})) {
            try (OnigString one = new OnigString("xxbc"); OnigString other = new OnigString("xcbb")) {
                assertEquals("0:2-3", describe(scanner.findNextMatch(one, 0)));
                assertEquals("1:1-2", describe(scanner.findNextMatch(other, 0)), "same length, other text");
                assertEquals("0:2-3", describe(scanner.findNextMatch(one, 1)));
                assertEquals("1:3-4", describe(scanner.findNextMatch(one, 3)), "past the remembered match");
                assertEquals("0:2-3", describe(scanner.findNextMatch(one, 0)), "back before it");
            }
            // a line reset to another text of the same length, to the same text, and two lines in turn
            try (OnigLine line = new OnigLine("xxbc"); OnigLine other = new OnigLine("xxcb")) {
                assertEquals("0:2-3", describe(scanner.findNextMatch(line, 0)));
                assertEquals("1:1-2", describe(scanner.findNextMatch(line.reset("xcbb"), 0)), "reset, same length");
                assertEquals("0:2-3", describe(scanner.findNextMatch(line, 2)));
                assertEquals("1:2-3", describe(scanner.findNextMatch(other, 0)), "another line");
                assertEquals("1:1-2", describe(scanner.findNextMatch(line, 1)), "back to the first");
                assertEquals("1:1-2", describe(scanner.findNextMatch(line.reset("xcbb"), 0)), "reset, same text");
                assertEquals("0:2-3", describe(scanner.findNextMatch(line.reset("xxbc"), 0)), "reset, the old text");
                assertEquals("1:3-4", describe(scanner.findNextMatch(line, 3)));
            }
            // equal texts in distinct Strings, and a String after an OnigString
            assertEquals("0:1-2", describe(scanner.findNextMatch(new String("abc"), 0)));
            assertEquals("1:1-2", describe(scanner.findNextMatch(new String("acb"), 0)));
            assertNull(scanner.findNextMatch("xyz", 0));
        }
    }

    @Test
    void wrongUseRaisesClearExceptions() {
        OnigException bad = assertThrows(OnigException.class, () -> new OnigScanner(new String[] {"a", "(b"}));
        assertTrue(bad.getMessage().startsWith("pattern 1: "), bad.getMessage());
        assertTrue(bad.getMessage().contains("parenthesis"), bad.getMessage());
        assertThrows(NullPointerException.class, () -> new OnigScanner(null));
        assertThrows(NullPointerException.class, () -> new OnigScanner(new String[] {"a", null}));
        assertThrows(NullPointerException.class, () -> new OnigScanner(new String[] {"a"}, 0, null));
        try (OnigScanner none = new OnigScanner(new String[0])) {
            assertNull(none.findNextMatch("abc", 0));
        }
        OnigScanner scanner = new OnigScanner(new String[] {"a"});
        OnigString subject = new OnigString("abc");
        assertThrows(IndexOutOfBoundsException.class, () -> scanner.findNextMatch(subject, 4));
        assertThrows(IndexOutOfBoundsException.class, () -> scanner.findNextMatch("abc", -1));
        assertThrows(NullPointerException.class, () -> scanner.findNextMatch((OnigString) null, 0));
        assertThrows(NullPointerException.class, () -> scanner.findNextMatch((String) null, 0));
        subject.close();
        subject.close();
        assertThrows(IllegalStateException.class, () -> scanner.findNextMatch(subject, 0));
        scanner.close();
        scanner.close();
        assertThrows(IllegalStateException.class, () -> scanner.findNextMatch("abc", 0));
        OnigScannerMatch m;
        try (OnigScanner again = new OnigScanner(new String[] {"(a)"})) {
            m = again.findNextMatch("a", 0);
        }
        assertEquals(1, m.groupCount());
        assertThrows(IndexOutOfBoundsException.class, () -> m.start(2));
        assertThrows(IndexOutOfBoundsException.class, () -> m.end(-1));
    }

    @Test
    void aLineKeepsItsBuffersRightThroughLinesOfEveryLength() {
        // Longer and shorter lines in turn, past the buffer's first size and back, non-ASCII and
        // lone surrogates included: each answer is that of the line as a String.
        String[] patterns = {"\\Gb", "(\u00e9+)", "b$", "\\w+"};
        String[] lines = {"", "b", EMOJI.repeat(70) + "b", "\u00e9".repeat(5000) + "b", "ab", "\uD800b",
            "x".repeat(20_000) + "\uDC00b", "b\u00e9", ""};
        OnigRegex[] oracle = compileAll(patterns);
        try (OnigScanner scanner = new OnigScanner(patterns); OnigLine line = new OnigLine()) {
            assertEquals(0, line.length());
            for (int round = 0; round < 3; round++) {
                for (String text : lines) {
                    assertEquals(text.length(), line.reset(text).length());
                    assertEquals(text, line.toString());
                    for (int p : new int[] {0, text.length() / 2, text.length()}) {
                        if (p > 0 && p < text.length() && Character.isLowSurrogate(text.charAt(p))) {
                            p--;
                        }
                        assertEquals(expected(oracle, text, p), describe(scanner.findNextMatch(line, p)),
                                text.length() + " chars from " + p);
                    }
                }
            }
        } finally {
            closeAll(oracle);
        }
    }

    @Test
    void aLineCountsItsBuffersAndIsFreedByCloseOrByTheCleaner() throws Exception {
        String big = "a".repeat(1 << 20);
        long before = OnigHandle.heldNativeBytes();
        OnigLine line = new OnigLine("short");
        assertTrue(OnigHandle.heldNativeBytes() - before < 1 << 19, "a short line holds little");
        line.reset(big);
        assertTrue(OnigHandle.heldNativeBytes() - before >= 1 << 21, "counted once grown");
        line.reset("short again");
        assertTrue(OnigHandle.heldNativeBytes() - before < 1 << 19, "a buffer far too large is given back");
        line.close();
        before = OnigHandle.heldNativeBytes();
        assertEquals(1 << 20, new OnigLine(big).length());
        for (int i = 0; i < 200 && OnigHandle.heldNativeBytes() - before >= 1 << 21; i++) {
            System.gc();
            Thread.sleep(10);
        }
        assertTrue(OnigHandle.heldNativeBytes() - before < 1 << 21, "a dropped one freed by its cleaner");
    }

    @Test
    void aLineRefusesWrongUse() {
        try (OnigScanner scanner = new OnigScanner(new String[] {"b"})) {
            OnigLine line = new OnigLine("abc");
            // positions are checked against the line of the last reset, not of an earlier one
            assertEquals("0:1-2", describe(scanner.findNextMatch(line, 0)));
            line.reset("a");
            assertThrows(IndexOutOfBoundsException.class, () -> scanner.findNextMatch(line, 2));
            assertThrows(IndexOutOfBoundsException.class, () -> scanner.findNextMatch(line, -1));
            assertThrows(NullPointerException.class, () -> line.reset(null));
            assertThrows(NullPointerException.class, () -> scanner.findNextMatch((OnigLine) null, 0));
            assertEquals("a", line.toString(), "a refused reset leaves the line");
            assertNull(scanner.findNextMatch(line, 0));
            line.close();
            line.close();
            assertThrows(IllegalStateException.class, () -> scanner.findNextMatch(line, 0));
            assertThrows(IllegalStateException.class, () -> line.reset("b"));
            OnigLine open = new OnigLine("b");
            scanner.close();
            assertThrows(IllegalStateException.class, () -> scanner.findNextMatch(open, 0));
            open.close();
        }
    }

    @Test
    void engineErrorsBecomeOnigExceptions() {
        OnigRegex.onig_set_retry_limit_in_search(1000);
        try (OnigScanner scanner = new OnigScanner(new String[] {"(?:a|a){1,22}b"})) {
            OnigException e = assertThrows(OnigException.class, () -> scanner.findNextMatch("a".repeat(30), 0));
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER, e.getCode());
        }
    }

    @Test
    void aSharedScannerAnswersEveryThreadRightly() throws Exception {
        String[] patterns = {"\\w+", "\\s+", "(\u00e9)", "\\Gx"};
        String line = "ab \u00e9 cd" + EMOJI + " xx efg ".repeat(20);
        List<Integer> starts = new ArrayList<>();
        List<String> want = new ArrayList<>();
        OnigRegex[] oracle = compileAll(patterns);
        try {
            for (int p = 0; p <= line.length(); p++) {
                if (p > 0 && p < line.length() && Character.isLowSurrogate(line.charAt(p))) {
                    continue;
                }
                starts.add(p);
                want.add(expected(oracle, line, p));
            }
        } finally {
            closeAll(oracle);
        }
        ExecutorService pool = Executors.newFixedThreadPool(6);
        try (OnigScanner scanner = new OnigScanner(patterns); OnigString shared = new OnigString(line)) {
            List<Future<?>> futures = new ArrayList<>();
            for (int t = 0; t < 6; t++) {
                int thread = t;
                futures.add(pool.submit(() -> {
                    String own = new String(line);
                    for (int round = 0; round < 40; round++) {
                        for (int i = 0; i < starts.size(); i++) {
                            int k = (i * 7 + thread + round) % starts.size();
                            OnigScannerMatch m = thread % 2 == 0 ? scanner.findNextMatch(shared, starts.get(k))
                                    : scanner.findNextMatch(own, starts.get(k));
                            assertEquals(want.get(k), describe(m), "from " + starts.get(k));
                        }
                    }
                    return null;
                }));
            }
            for (Future<?> f : futures) {
                f.get();
            }
        } finally {
            pool.shutdownNow();
        }
    }
}
