package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Long subjects searched many times: a region keeps the copy of the last String searched into it,
 * and an OnigString keeps its text native for every search and match.
 */
class CachedSubjectTest {
    private static final String EMOJI = "\uD83D\uDE00";

    /** Every match of a loop of onig_search with one region, as "begin-end" pairs. */
    static List<String> searchLoop(OnigRegex regex, String subject, int end, OnigRegion region) {
        List<String> found = new ArrayList<>();
        int at = 0;
        while (at <= end) {
            int r = regex.onig_search(subject, end, at, end, region, 0);
            if (r < 0) {
                break;
            }
            found.add(region.begin(0) + "-" + region.end(0));
            at = region.end(0) > r ? region.end(0) : r + 1;
        }
        return found;
    }

    static List<String> bounds(List<OnigMatch> matches) {
        List<String> out = new ArrayList<>();
        for (OnigMatch m : matches) {
            out.add(m.start() + "-" + m.end());
        }
        return out;
    }

    @Test
    void aLoopOverOneLongStringTakesItFromTheVmOnce() {
        String text = ("word " + EMOJI + " w\u00f6rd\n").repeat(400);
        try (OnigRegex regex = OnigRegex.compile("w\\S+"); OnigRegion region = new OnigRegion()) {
            long before = StringPins.count();
            List<String> found = searchLoop(regex, text, text.length(), region);
            assertEquals(1, StringPins.count() - before, "text taken once for " + found.size() + " searches");
            assertEquals(bounds(regex.findAll(text)), found);

            // Another String with the same text is taken anew, and answers the same.
            String copy = new String(text);
            before = StringPins.count();
            assertEquals(found, searchLoop(regex, copy, copy.length(), region));
            assertEquals(1, StringPins.count() - before);
        }
    }

    @Test
    void theRegionsCopyNeverAnswersForAnotherText() {
        String a = "x".repeat(300) + "abc";
        String b = "x".repeat(299) + "abcd";
        String shortText = "abc";
        try (OnigRegex regex = OnigRegex.compile("abc"); OnigRegion region = new OnigRegion()) {
            for (int round = 0; round < 3; round++) {
                assertEquals(300, regex.onig_search(a, a.length(), 0, a.length(), region, 0));
                assertEquals(299, regex.onig_search(b, b.length(), 0, b.length(), region, 0), "same length, other text");
                assertEquals(0, regex.onig_search(shortText, 3, 0, 3, region, 0));
                assertEquals(3, regex.onig_match(b, b.length(), 299, region, 0));
                assertEquals(-1, regex.onig_match(a, a.length(), 299, region, 0));
            }
            // A window first, then the whole: the copy covers what each search reads.
            String c = "y".repeat(400) + "abc";
            assertEquals(-1, regex.onig_search(c, 300, 0, 300, region, 0));
            assertEquals(400, regex.onig_search(c, c.length(), 0, c.length(), region, 0));
        }
    }

    @Test
    void theCopyIsCountedAsNativeMemoryAndFreedWithTheRegion() {
        String text = "z".repeat(1 << 20);
        try (OnigRegex regex = OnigRegex.compile("q")) {
            long before = OnigHandle.heldNativeBytes();
            OnigRegion region = new OnigRegion();
            assertEquals(-1, regex.onig_search(text, text.length(), 0, text.length(), region, 0));
            long held = OnigHandle.heldNativeBytes() - before;
            assertTrue(held >= 2L << 20, "held " + held);
            region.close();
            assertTrue(OnigHandle.heldNativeBytes() - before < 4096, "after close " + (OnigHandle.heldNativeBytes() - before));
        }
    }

    static Stream<Arguments> searches() {
        String longText = "ab".repeat(200) + EMOJI + "c\u00e9";
        return Stream.of(
                Arguments.of("c", "abc"),
                Arguments.of("\u00e9", longText),
                Arguments.of("(?<=" + EMOJI + ")c", longText),
                Arguments.of("x*", "ax" + EMOJI),
                Arguments.of("b$", longText.substring(0, 300)),
                // a text ending in a lone high surrogate is read no further than its end
                Arguments.of(".\\z", "ab\uD800"),
                Arguments.of("\uD800", "a\uD800"));
    }

    @ParameterizedTest(name = "{0} in {1}")
    @MethodSource("searches")
    void anOnigStringAnswersAsItsString(String pattern, String text) {
        try (OnigRegex regex = OnigRegex.compile(pattern); OnigString cached = new OnigString(text);
             OnigRegion expected = new OnigRegion(); OnigRegion actual = new OnigRegion()) {
            int n = text.length();
            for (int start = 0; start <= n; start += Math.max(1, n / 7)) {
                for (int end : new int[] {n, start, Math.min(n, start + 3)}) {
                    assertEquals(regex.onig_search(text, end, start, end, expected, 0),
                            regex.onig_search(cached, end, start, end, actual, 0), "search from " + start + " to " + end);
                    assertEquals(expected.begin(0), actual.begin(0));
                    assertEquals(expected.end(0), actual.end(0));
                    assertEquals(regex.onig_search(text, end, end, start, null, 0),
                            regex.onig_search(cached, end, end, start, null, 0), "backward from " + end);
                    assertEquals(regex.onig_match(text, end, start, null, 0), regex.onig_match(cached, end, start, null, 0),
                            "match at " + start);
                }
            }
            for (int limit : new int[] {0, 1, 2}) {
                assertEquals(regex.split(text, limit), regex.split(cached, limit), "split, limit " + limit);
            }
            assertEquals(text, cached.toString());
            assertEquals(n, cached.length());
        }
    }

    @Test
    void wrongUseOfAnOnigStringRaises() {
        try (OnigRegex regex = OnigRegex.compile("a")) {
            OnigString cached = new OnigString(new StringBuilder("abc"));
            assertThrows(ArrayIndexOutOfBoundsException.class, () -> regex.onig_search(cached, 4, 0, 3, null, 0));
            assertThrows(ArrayIndexOutOfBoundsException.class, () -> regex.onig_match(cached, 3, 4, null, 0));
            assertEquals(1, regex.onig_match(cached, 3, 0, null, 0, OnigMatchParam.retryLimits(10, 10)));
            cached.close();
            cached.close();
            assertThrows(IllegalStateException.class, () -> regex.onig_search(cached, 3, 0, 3, null, 0));
            assertThrows(IllegalStateException.class, () -> regex.onig_match(cached, 3, 0, null, 0));
            assertThrows(IllegalStateException.class, () -> regex.split(cached, 0));
            assertThrows(NullPointerException.class, () -> regex.split((OnigString) null, 0));
            assertThrows(NullPointerException.class, () -> regex.onig_search((OnigString) null, 0, 0, 0, null, 0));
            assertThrows(NullPointerException.class, () -> new OnigString(null));
        }
    }
}
