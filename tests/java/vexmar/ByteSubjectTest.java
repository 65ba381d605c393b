package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** UTF-8 byte subjects: byte[], direct and heap buffers, at byte offsets, against String searches. */
class ByteSubjectTest {
    private static final String EMOJI = "\uD83D\uDE00";

    static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    /** The byte offset of a char index of {@code s}; -1 stays -1. */
    static int byteOffset(String s, int index) {
        return index < 0 ? -1 : utf8(s.substring(0, index)).length;
    }

    /** The String matches, written in byte offsets. */
    static String expected(OnigRegex regex, String s) {
        StringBuilder sb = new StringBuilder();
        for (OnigMatch m : regex.findAll(s)) {
            for (int g = 0; g <= m.groupCount(); g++) {
                sb.append(g == 0 ? " " : ",").append(byteOffset(s, m.start(g))).append('-').append(byteOffset(s, m.end(g)));
            }
        }
        return sb.toString();
    }

    static String describe(List<OnigByteMatch> matches) {
        StringBuilder sb = new StringBuilder();
        for (OnigByteMatch m : matches) {
            for (int g = 0; g <= m.groupCount(); g++) {
                sb.append(g == 0 ? " " : ",").append(m.start(g)).append('-').append(m.end(g));
            }
        }
        return sb.toString();
    }

    /** The same bytes in each kind of holder, each with other bytes around the text. */
    static List<Function<byte[], ByteBuffer>> buffers() {
        List<Function<byte[], ByteBuffer>> kinds = new ArrayList<>();
        kinds.add(b -> ByteBuffer.allocateDirect(b.length).put(b).flip());
        kinds.add(b -> {
            ByteBuffer whole = ByteBuffer.allocate(b.length + 7);
            whole.put(new byte[] {'x', 'x', 'x'}).put(b).put(new byte[] {'a', 'b', 'c', 'd'});
            return whole.position(3).limit(3 + b.length).slice();
        });
        kinds.add(b -> {
            ByteBuffer direct = ByteBuffer.allocateDirect(b.length + 5);
            direct.put(new byte[] {'z', 'z'}).put(b).put(new byte[] {'a', 'a', 'a'});
            return direct.position(2).limit(2 + b.length);
        });
        kinds.add(b -> ByteBuffer.wrap(b).asReadOnlyBuffer());
        return kinds;
    }

    static Stream<Arguments> cases() {
        return Stream.of(
                Arguments.of("\\w+", "caf\u00e9 \u20ac10 " + EMOJI + "x"),
                Arguments.of("x*", "a\u00e9" + EMOJI + "b"),
                Arguments.of("(?<=" + EMOJI + ")(.)", EMOJI + "a" + EMOJI + "\u00e9"),
                Arguments.of("(a)|(\u00e9)", "a\u00e9a"),
                Arguments.of("(?i)stra\u00dfe", "STRASSE Stra\u00dfe"),
                Arguments.of("$", "ab\ncd"),
                Arguments.of("\u20ac", ""));
    }

    @ParameterizedTest(name = "{0} in {1}")
    @MethodSource("cases")
    void findAllOnBytesIsFindAllOnTheStringInByteOffsets(String pattern, String text) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            String want = expected(regex, text);
            byte[] bytes = utf8(text);
            assertEquals(want, describe(regex.findAll(bytes)), "byte[]");
            assertEquals(regex.findAll(text).size(), regex.count(bytes), "count");
            for (Function<byte[], ByteBuffer> kind : buffers()) {
                ByteBuffer buffer = kind.apply(bytes);
                int position = buffer.position();
                assertEquals(want, describe(regex.findAll(buffer)), "buffer " + buffer);
                assertEquals(regex.findAll(text).size(), regex.count(buffer));
                assertEquals(position, buffer.position(), "the position is left alone");
            }
            for (OnigByteMatch m : regex.findAll(bytes)) {
                assertEquals(new String(bytes, m.start(), m.end() - m.start(), StandardCharsets.UTF_8), m.group());
            }
        }
    }

    @Test
    void randomTextsAgreeWithStringSearches() {
        Random random = new Random(0xb17e5L);
        String[] alphabet = {"a", "b", " ", "\u00e9", "\u20ac", EMOJI, "\n"};
        String[] patterns = {"a+", "\\b\\w", "[^a ]+", "(?m)^.", "\u00e9|" + EMOJI, "b\\Z", ".(?=a)"};
        for (String pattern : patterns) {
            try (OnigRegex regex = OnigRegex.compile(pattern); OnigRegion region = new OnigRegion()) {
                for (int round = 0; round < 60; round++) {
                    StringBuilder sb = new StringBuilder();
                    for (int i = random.nextInt(30); i > 0; i--) {
                        sb.append(alphabet[random.nextInt(alphabet.length)]);
                    }
                    String text = sb.toString();
                    byte[] bytes = utf8(text);
                    assertEquals(expected(regex, text), describe(regex.findAll(bytes)), pattern + " in " + text);
                    // One search from a random character start, through a direct buffer.
                    int from = random.nextInt(text.length() + 1);
                    if (from > 0 && from < text.length() && Character.isLowSurrogate(text.charAt(from))) {
                        from--;
                    }
                    int r = regex.onig_search(text, text.length(), from, text.length(), region, 0);
                    String want = r < 0 ? "none" : byteOffset(text, region.begin(0)) + "-" + byteOffset(text, region.end(0));
                    ByteBuffer direct = ByteBuffer.allocateDirect(bytes.length).put(bytes).flip();
                    int b = regex.onig_search(direct, bytes.length, byteOffset(text, from), bytes.length, region, 0);
                    assertEquals(want, b < 0 ? "none" : region.begin(0) + "-" + region.end(0), pattern + " in " + text + " from " + from);
                    assertEquals(r < 0 ? -1 : byteOffset(text, r), b);
                }
            }
        }
    }

    @Test
    void searchAndMatchTakeAWindowInByteOffsets() {
        try (OnigRegex regex = OnigRegex.compile("\u00e9+"); OnigRegion region = new OnigRegion()) {
            byte[] bytes = utf8("a\u00e9\u00e9b\u00e9");
            assertEquals(1, regex.onig_search(bytes, bytes.length, 0, bytes.length, region, 0));
            assertEquals(5, region.end(0));
            assertEquals(1, regex.onig_search(bytes, 3, 0, 3, region, 0), "a window cuts the match");
            assertEquals(3, region.end(0));
            assertEquals(6, regex.onig_search(bytes, bytes.length, bytes.length, 0, region, 0), "backward");
            assertEquals(4, regex.onig_match(bytes, bytes.length, 1, region, 0));
            assertEquals(-1, regex.onig_match(bytes, bytes.length, 0, null, 0));
            assertThrows(ArrayIndexOutOfBoundsException.class, () -> regex.onig_search(bytes, bytes.length + 1, 0, 0, null, 0));
            assertThrows(ArrayIndexOutOfBoundsException.class, () -> regex.onig_search(bytes, 3, 4, 3, null, 0));
            assertThrows(ArrayIndexOutOfBoundsException.class, () -> regex.onig_match(bytes, 3, -1, null, 0));
            // The same region read after a String search: char indices again.
            assertEquals(1, regex.onig_search("a\u00e9\u00e9b", 4, 0, 4, region, 0));
            assertEquals(3, region.end(0));
            ByteBuffer buffer = ByteBuffer.wrap(bytes).position(2);
            assertThrows(IndexOutOfBoundsException.class, () -> regex.onig_search(buffer, bytes.length, 0, 0, null, 0));
        }
    }

    static Stream<Arguments> illFormed() {
        return Stream.of(
                Arguments.of("cut at the end", new byte[] {'a', (byte) 0xE2, (byte) 0x82}),
                Arguments.of("a lone lead at the end", new byte[] {'a', 'b', (byte) 0xF0}),
                Arguments.of("a stray continuation", new byte[] {'a', (byte) 0x80, 'b'}),
                Arguments.of("an overlong form", new byte[] {(byte) 0xC0, (byte) 0xAF}),
                Arguments.of("a surrogate", new byte[] {(byte) 0xED, (byte) 0xA0, (byte) 0x80}),
                Arguments.of("a lead byte FF", new byte[] {'a', (byte) 0xFF}));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("illFormed")
    void illFormedUtf8IsRefusedNeverRead(String name, byte[] bytes) {
        try (OnigRegex regex = OnigRegex.compile("a|.")) {
            OnigException e = assertThrows(OnigException.class, () -> regex.findAll(bytes));
            assertEquals(OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE, e.getCode());
            assertThrows(OnigException.class, () -> regex.count(bytes));
            ByteBuffer direct = ByteBuffer.allocateDirect(bytes.length).put(bytes).flip();
            assertEquals(OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE, regex.onig_search(direct, bytes.length, 0, bytes.length, null, 0));
            assertEquals(OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE, regex.onig_match(bytes, bytes.length, 0, null, 0));
        }
    }

    @Test
    void wrongUseRaisesClearExceptions() {
        OnigSyntaxType history = OnigSyntaxType.RUBY.copy();
        history.onig_set_syntax_op2(history.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
        try (OnigRegex tree = OnigRegex.compile("(?@a)+", 0, history); OnigRegion region = new OnigRegion()) {
            assertThrows(IllegalArgumentException.class, () -> tree.onig_search(utf8("aa"), 2, 0, 2, region, 0),
                    "capture history has char indices only");
            assertEquals(0, tree.onig_search(utf8("aa"), 2, 0, 2, null, 0));
        } finally {
            history.close();
        }
        try (OnigRegex raw = new OnigRegex()) {
            assertEquals(OnigRegex.ONIG_NORMAL, raw.onig_new("a", 0, OnigSyntaxType.RUBY, null));
            assertThrows(IllegalStateException.class, () -> raw.findAll(utf8("a")), "no pattern text to compile for UTF-8");
        }
        OnigRegex regex = OnigRegex.compile("a");
        assertEquals(1, regex.count(utf8("ba")));
        assertThrows(NullPointerException.class, () -> regex.findAll((byte[]) null));
        assertThrows(NullPointerException.class, () -> regex.count((ByteBuffer) null));
        assertThrows(NullPointerException.class, () -> regex.onig_search((byte[]) null, 0, 0, 0, null, 0));
        regex.close();
        assertThrows(IllegalStateException.class, () -> regex.findAll(utf8("a")));
        assertThrows(IllegalStateException.class, () -> regex.onig_search(utf8("a"), 1, 0, 1, null, 0));
    }

    static Stream<Arguments> boundsCases() {
        StringBuilder many = new StringBuilder();
        for (int g = 0; g < 40; g++) {
            many.append(g % 2 == 0 ? "(a)" : "(x)?");
        }
        return Stream.of(
                Arguments.of("(a)|(\u00e9)(" + EMOJI + ")?", "b\u00e9a\u00e9" + EMOJI, 0),
                Arguments.of("(?<key>\\w+)=(?<value>[^ ]*)", "\u20ac k\u00e9y= x=1", 3),
                Arguments.of("(x)?(y)?$", "ab", 1),
                Arguments.of("(?<=" + EMOJI + ")(.)(.)", EMOJI + "a\u00e9", 4),
                // More groups than a call's own region holds inline: the engine's arrays.
                Arguments.of(many.toString(), "b" + "a".repeat(20), 1),
                Arguments.of("(a)(b)", "aab", 1));
    }

    /** searchBounds gives the bounds a search into a region gives, on every kind of byte subject. */
    @ParameterizedTest(name = "{0} in {1} from {2}")
    @MethodSource("boundsCases")
    void searchBoundsGivesEveryGroupOfTheSearchInOneCall(String pattern, String text, int from) {
        try (OnigRegex regex = OnigRegex.compile(pattern); OnigRegion region = new OnigRegion()) {
            byte[] bytes = utf8(text);
            int n = bytes.length;
            int groups = regex.onig_number_of_captures() + 1;
            int want = regex.onig_search(bytes, n, from, n, region, 0);
            assertTrue(want >= 0, "the case matches");
            int[] expected = new int[2 * groups];
            for (int g = 0; g < groups; g++) {
                expected[2 * g] = region.begin(g) == OnigRegion.NOT_POSITION ? -1 : region.begin(g);
                expected[2 * g + 1] = region.end(g) == OnigRegion.NOT_POSITION ? -1 : region.end(g);
            }
            List<int[]> answers = new ArrayList<>();
            int[] bounds = new int[2 * groups + 3];
            Arrays.fill(bounds, 77);
            assertEquals(want, regex.searchBounds(bytes, n, from, n, bounds, 0), "byte[]");
            assertEquals(77, bounds[2 * groups], "nothing written past the groups");
            answers.add(bounds);
            for (Function<byte[], ByteBuffer> kind : buffers()) {
                ByteBuffer buffer = kind.apply(bytes);
                int[] b = new int[2 * groups];
                assertEquals(want, regex.searchBounds(buffer, n, from, n, b, 0), "buffer " + buffer);
                answers.add(b);
            }
            try (OnigBytes held = new OnigBytes(bytes)) {
                int[] b = new int[2 * groups];
                assertEquals(want, regex.searchBounds(held, n, from, n, b, 0), "OnigBytes");
                answers.add(b);
            }
            int[] limited = new int[2 * groups];
            OnigMatchParam limits = OnigMatchParam.retryLimits(1_000_000, 10_000_000);
            assertEquals(want, regex.searchBounds(bytes, n, from, n, limited, 0, limits), "with limits");
            answers.add(limited);
            for (int[] answer : answers) {
                assertEquals(Arrays.toString(expected),
                        Arrays.toString(Arrays.copyOf(answer, 2 * groups)));
            }
        }
    }

    @Test
    void searchBoundsRefusesWrongUseAndLeavesTheBoundsAloneWithoutAMatch() {
        try (OnigRegex regex = OnigRegex.compile("(\u00e9)(b)?")) {
            byte[] bytes = utf8("a\u00e9b");
            int n = bytes.length;
            int[] bounds = {9, 9, 9, 9, 9, 9};
            assertEquals(OnigRegex.ONIG_MISMATCH, regex.searchBounds(bytes, n, 4, n, bounds, 0));
            assertEquals(OnigRegex.ONIG_MISMATCH, regex.searchBounds(bytes, 1, 0, 1, bounds, 0), "a window cuts it off");
            byte[] cut = {'a', (byte) 0xC3};
            assertEquals(OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE, regex.searchBounds(cut, 2, 0, 2, bounds, 0));
            assertEquals("[9, 9, 9, 9, 9, 9]", Arrays.toString(bounds));
            assertEquals(1, regex.searchBounds(bytes, n, n, 0, bounds, 0), "backward");
            assertEquals("[1, 4, 1, 3, 3, 4]", Arrays.toString(bounds));

            assertThrows(IllegalArgumentException.class, () -> regex.searchBounds(bytes, n, 0, n, new int[5], 0),
                    "room for two of the three groups' bounds");
            assertThrows(IllegalArgumentException.class, () -> regex.searchBounds(bytes, n, 0, n, new int[0], 0));
            assertThrows(NullPointerException.class, () -> regex.searchBounds(bytes, n, 0, n, null, 0));
            assertThrows(NullPointerException.class, () -> regex.searchBounds((byte[]) null, 0, 0, 0, bounds, 0));
            int[][] windows = {
                {n + 1, 0, 0}, {-1, 0, 0}, {n, -1, n}, {n, 0, n + 1}, {n, n + 1, 0}, {2, 3, 2},
                {n, Integer.MAX_VALUE, 0}, {n, 0, Integer.MIN_VALUE}, {Integer.MAX_VALUE, 0, 1}, {Integer.MIN_VALUE, 0, 0}};
            for (int[] w : windows) {
                String what = Arrays.toString(w);
                assertThrows(IndexOutOfBoundsException.class,
                        () -> regex.searchBounds(bytes, w[0], w[1], w[2], bounds, 0), "byte[] " + what);
                ByteBuffer direct = ByteBuffer.allocateDirect(n).put(bytes).flip();
                assertThrows(IndexOutOfBoundsException.class,
                        () -> regex.searchBounds(direct, w[0], w[1], w[2], bounds, 0), "direct " + what);
                try (OnigBytes held = new OnigBytes(bytes)) {
                    assertThrows(IndexOutOfBoundsException.class,
                            () -> regex.searchBounds(held, w[0], w[1], w[2], bounds, 0), "OnigBytes " + what);
                }
            }
            OnigBytes closed = new OnigBytes(bytes);
            closed.close();
            assertThrows(IllegalStateException.class, () -> regex.searchBounds(closed, n, 0, n, bounds, 0));
            assertEquals("[1, 4, 1, 3, 3, 4]", Arrays.toString(bounds), "no failed call wrote them");
        }
        OnigRegex closed = OnigRegex.compile("a");
        closed.close();
        assertThrows(IllegalStateException.class, () -> closed.searchBounds(utf8("a"), 1, 0, 1, new int[2], 0));
        // A pattern that keeps capture history: the bounds are given, the tree is not (nor leaked).
        OnigSyntaxType history = OnigSyntaxType.RUBY.copy();
        history.onig_set_syntax_op2(history.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
        try (OnigRegex tree = OnigRegex.compile("(?@a)+", 0, history)) {
            int[] b = new int[4];
            assertEquals(1, tree.searchBounds(utf8("baa"), 3, 0, 3, b, 0));
            assertEquals("[1, 3, 2, 3]", Arrays.toString(b));
        } finally {
            history.close();
        }
    }
}
