package vexmar.grok;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import org.junit.jupiter.api.Test;
import vexmar.OnigMatchParam;

/** Field names and their groups, fields named twice, typed values, the sink, and lists of expressions. */
class GrokFieldsTest {
    private static final GrokLibrary LIBRARY = GrokLibrary.builtin().with("ANY", ".+");

    private static Map<String, Object> fields(Object... pairs) {
        Map<String, Object> map = new LinkedHashMap<>();
        for (int i = 0; i < pairs.length; i += 2) {
            map.put((String) pairs[i], pairs[i + 1]);
        }
        return map;
    }

    /** The same fields from a String and from its UTF-8 bytes. */
    private static Map<String, Object> parseBoth(Grok grok, String text) {
        Map<String, Object> fromString = grok.parse(text);
        assertEquals(fromString, grok.parse(text.getBytes(StandardCharsets.UTF_8)), text);
        return fromString;
    }

    @Test
    void anyFieldNameIsMappedToAnEngineGroupAndBack() {
        String expression = "%{WORD:[source][ip]} %{WORD:http.request.method} %{WORD:user-agent} "
                + "(?<raw name>\\w+) (?<@timestamp>[0-9]+) %{WORD:\u00e9t\u00e9} \\k<[source][ip]>";
        try (Grok grok = LIBRARY.compile(expression)) {
            assertEquals(List.of("[source][ip]", "http.request.method", "user-agent", "raw name", "@timestamp",
                    "\u00e9t\u00e9"), grok.fieldNames());
            // The engine sees only group names of the library's own.
            assertEquals(List.of("g1", "g2", "g3", "g4", "g5", "g6"), groupNames(grok.pattern(0)));
            assertEquals(fields("[source][ip]", "ab", "http.request.method", "GET", "user-agent", "curl",
                    "raw name", "x", "@timestamp", "12", "\u00e9t\u00e9", "\u00e9"),
                    parseBoth(grok, "-> ab GET curl x 12 \u00e9 ab"));
            // The back-reference names the field's group: the first word must come again.
            assertNull(parseBoth(grok, "ab GET curl x 12 \u00e9 ba"));
        }
    }

    private static List<String> groupNames(String pattern) {
        List<String> names = new ArrayList<>();
        java.util.regex.Matcher m = java.util.regex.Pattern.compile("\\(\\?<([^>=!][^>]*)>").matcher(pattern);
        while (m.find()) {
            names.add(m.group(1));
        }
        return names;
    }

    @Test
    void aFieldNamedTwiceIsTreatedAsLogstashTreatsIt() {
        Object[][] cases = {
            // expression, text, fields
            {"%{WORD:x} %{WORD:x} %{WORD:x}", "a b c", fields("x", List.of("a", "b", "c"))},
            // A String then a typed value: a list of both.
            {"%{WORD:x} %{INT:x:int}", "a 7", fields("x", List.of("a", 7))},
            // A typed value first: a later value is dropped.
            {"%{INT:x:int} %{WORD:x}", "7 a", fields("x", 7)},
            // A capture that took no part, or matched nothing, gives no value.
            {"(?:%{INT:n:int}|%{WORD:w}) %{WORD:w}", "hi there", fields("w", List.of("hi", "there"))},
            {"%{DATA:e}=%{WORD:e}", "=v", fields("e", "v")},
            {"(?:%{INT:n}|%{WORD:w})", "hi", fields("w", "hi")},
        };
        for (Object[] c : cases) {
            try (Grok grok = LIBRARY.compile((String) c[0])) {
                assertEquals(c[2], parseBoth(grok, (String) c[1]), (String) c[0]);
            }
        }
    }

    @Test
    void typedFieldsAreConvertedOrLeftAsTextWhenTheyDoNotRead() {
        Object[][] cases = {
            {"int", "42", 42}, {"int", "-7", -7}, {"int", "+3", 3}, {"int", "-2147483648", Integer.MIN_VALUE},
            {"int", "2147483648", "2147483648"}, {"int", "4x", "4x"}, {"int", "-", "-"}, {"int", "\u0663", "\u0663"},
            {"long", "9223372036854775807", Long.MAX_VALUE}, {"long", "-9223372036854775808", Long.MIN_VALUE},
            {"long", "9223372036854775808", "9223372036854775808"}, {"long", "99999999999999999999", "99999999999999999999"},
            {"float", "1.5", 1.5f}, {"float", "-.25", -0.25f}, {"double", "-2.5e3", -2500.0}, {"double", "7.", 7.0},
            {"double", "1e", "1e"}, {"double", "NaN", "NaN"}, {"double", "0x1p3", "0x1p3"}, {"double", ".", "."},
            {"double", "1e999", "1e999"}, {"float", "1e39", "1e39"},
            {"boolean", "TRUE", true}, {"boolean", "true", true}, {"boolean", "yes", false}, {"boolean", "tru\u00e9", false},
        };
        for (Object[] c : cases) {
            try (Grok grok = LIBRARY.compile("^%{ANY:v:" + c[0] + "}$")) {
                assertEquals(fields("v", c[2]), parseBoth(grok, (String) c[1]), c[0] + " " + c[1]);
            }
        }
    }

    /** Records each call of the sink as text. */
    private static final class Recorder implements GrokSink {
        final List<String> calls = new ArrayList<>();

        @Override
        public void text(int field, CharSequence subject, int start, int end) {
            calls.add(field + " text " + start + "-" + end + " " + subject.subSequence(start, end));
        }

        @Override
        public void utf8(int field, byte[] utf8, int start, int end) {
            calls.add(field + " utf8 " + start + "-" + end + " " + new String(utf8, start, end - start, StandardCharsets.UTF_8));
        }

        @Override
        public void intValue(int field, int value) {
            calls.add(field + " int " + value);
        }

        @Override
        public void longValue(int field, long value) {
            calls.add(field + " long " + value);
        }

        @Override
        public void doubleValue(int field, double value) {
            calls.add(field + " double " + value);
        }

        @Override
        public void booleanValue(int field, boolean value) {
            calls.add(field + " boolean " + value);
        }
    }

    @Test
    void theSinkGetsBoundsInTheSubjectAndTypedValues() {
        try (Grok grok = LIBRARY.compile(List.of("nothing%{INT}", "%{WORD:w} %{INT:n:int} %{NUMBER:f:float} %{WORD:w}"))) {
            String text = "\u00e9\u00e9 caf\u00e9 12 2.5 end";
            Recorder chars = new Recorder();
            assertEquals(1, grok.match(new StringBuilder(text), chars));
            assertEquals(List.of("0 text 3-7 caf\u00e9", "1 int 12", "2 double 2.5", "0 text 15-18 end"), chars.calls);

            byte[] utf8 = text.getBytes(StandardCharsets.UTF_8);
            Recorder bytes = new Recorder();
            assertEquals(1, grok.match(utf8, bytes));
            assertEquals(List.of("0 utf8 5-10 caf\u00e9", "1 int 12", "2 double 2.5", "0 utf8 18-21 end"), bytes.calls);

            // A heap buffer's bounds are in its array; a direct buffer's in a copy of its bytes from its position.
            byte[] padded = new byte[utf8.length + 4];
            System.arraycopy(utf8, 0, padded, 3, utf8.length);
            ByteBuffer heap = ByteBuffer.wrap(padded, 1, utf8.length + 2).slice().position(2).limit(2 + utf8.length);
            Recorder inHeap = new Recorder();
            assertEquals(1, grok.match(heap, inHeap));
            assertEquals(List.of("0 utf8 8-13 caf\u00e9", "1 int 12", "2 double 2.5", "0 utf8 21-24 end"), inHeap.calls);
            ByteBuffer direct = ByteBuffer.allocateDirect(padded.length).put(padded).position(3).limit(3 + utf8.length);
            Recorder inDirect = new Recorder();
            assertEquals(1, grok.match(direct, inDirect));
            assertEquals(bytes.calls, inDirect.calls);
            assertEquals(3, direct.position());

            Recorder none = new Recorder();
            assertEquals(-1, grok.match("no digits here", none));
            assertEquals(-1, grok.match(new byte[0], none));
            assertTrue(none.calls.isEmpty());
        }
    }

    @Test
    void aListOfExpressionsGivesTheFirstThatMatchesAnywhere() {
        Object[][] cases = {
            // expressions, text, index, fields
            {List.of("b%{INT:n}", "a%{INT:m}"), "a1 b2", 0, fields("n", "2")},
            {List.of("^x%{INT:n}", "%{INT:m}"), "5\nx6", 0, fields("n", "6")},
            {List.of("^x%{INT:n}", "%{INT:m}"), "5 x6", 1, fields("m", "5")},
            {List.of("\\Ax%{INT:n}", "%{INT:m}"), "5\nx6", 1, fields("m", "5")},
            {List.of("\\Ax%{INT:n}", "%{INT:m}"), "x6", 0, fields("n", "6")},
            {List.of("%{INT:m}", "\\Ax%{INT:n}"), "x6", 0, fields("m", "6")},
            {List.of("z%{INT:n}", "y%{INT:m}"), "x6", -1, null},
            // All anchored: searched together, then the earlier ones again on later lines.
            {List.of("^x%{INT:n}", "^%{INT:m}"), "5\nx6", 0, fields("n", "6")},
            {List.of("^x%{INT:n}", "^%{INT:m}", "\\A%{WORD:w}"), "5 x6", 1, fields("m", "5")},
            {List.of("^x%{INT:n}", "\\A%{INT:m}"), "x5\n6", 0, fields("n", "5")},
            {List.of("^x%{INT:n}", "^\u00e9%{INT:m}"), "\u00e95\nx6", 0, fields("n", "6")},
            // Escapes the engine reads as bytes keep the expressions apart; the answer is the same.
            {List.of("\\x62%{INT:n}", "a%{INT:m}"), "a1 b2", 0, fields("n", "2")},
            {List.of("\ud83d\ude00%{INT:n}", "%{INT:m}"), "1 \ud83d\ude002", 0, fields("n", "2")},
        };
        for (Object[] c : cases) {
            @SuppressWarnings("unchecked")
            List<String> expressions = (List<String>) c[0];
            try (Grok grok = LIBRARY.compile(expressions)) {
                for (Grok g : List.of(grok, grok.withLimits(OnigMatchParam.retryLimits(10_000, 0)))) {
                    String text = (String) c[1];
                    assertEquals(c[2], g.match(text, new Recorder()), expressions + " on " + text);
                    assertEquals(c[2], g.match(text.getBytes(StandardCharsets.UTF_8), new Recorder()), text);
                    assertEquals(c[3], parseBoth(g, text), expressions + " on " + text);
                }
            }
        }
    }

    /**
     * Expressions searched together must answer as the same searched one by one (under limits of
     * the call's own, which search one by one), on texts made of their pieces.
     */
    @Test
    void searchingTogetherAnswersAsSearchingOneByOne() {
        List<List<String>> sets = List.of(
                List.of("^b%{INT:n}c", "%{WORD:w}:%{INT:n}", "\\Aa+%{INT:n}", "a%{WORD:w}b", "%{INT:n:int}$"),
                List.of("^b%{INT:n}c", "^%{WORD:w}:%{INT:n}", "\\Aa+%{INT:n}", "^a%{WORD:w}b", "^%{INT:n:int}$"));
        String[] pieces = {"a", "b", "c", "1", "23", ":", " ", "\n", "\u00e9", "\ud83d\ude00"};
        Random random = new Random(24);
        for (List<String> expressions : sets) {
            try (Grok grok = LIBRARY.compile(expressions)) {
                Grok oneByOne = grok.withLimits(OnigMatchParam.retryLimits(1_000_000, 0));
                int matched = 0;
                for (int i = 0; i < 3000; i++) {
                    StringBuilder text = new StringBuilder();
                    for (int n = random.nextInt(12); n > 0; n--) {
                        text.append(pieces[random.nextInt(pieces.length)]);
                    }
                    String t = text.toString();
                    Recorder together = new Recorder();
                    Recorder apart = new Recorder();
                    int index = grok.match(t, together);
                    assertEquals(oneByOne.match(t, apart), index, t);
                    assertEquals(apart.calls, together.calls, t);
                    Recorder bytes = new Recorder();
                    assertEquals(index, grok.match(t.getBytes(StandardCharsets.UTF_8), bytes), t);
                    assertEquals(apart.calls.size(), bytes.calls.size(), t);
                    matched += index >= 0 ? 1 : 0;
                }
                assertTrue(matched > 300 && matched < 2700, "a mix of texts that match and that do not: " + matched);
            }
        }
    }

    @Test
    void threadsShareOneGrok() throws Exception {
        List<String> lines = List.of("1.2.3.4 - - [01/Jan/2026:00:00:00 +0000] \"GET / HTTP/1.1\" 200 5 \"-\" \"x\"",
                "Jan  1 00:00:00 host sshd[7]: hello", "neither", "\u00e9 Feb 10 11:12:13 h cron: \u00e9");
        try (Grok grok = LIBRARY.compile(List.of("%{COMBINEDAPACHELOG}", "%{SYSLOG3164}"))) {
            List<Map<String, Object>> expected = new ArrayList<>();
            lines.forEach(line -> expected.add(grok.parse(line)));
            java.util.concurrent.ExecutorService pool = java.util.concurrent.Executors.newFixedThreadPool(4);
            try {
                List<java.util.concurrent.Future<?>> done = new ArrayList<>();
                for (int t = 0; t < 4; t++) {
                    int shift = t;
                    done.add(pool.submit(() -> {
                        for (int i = 0; i < 5000; i++) {
                            int k = (i + shift) % lines.size();
                            String line = lines.get(k);
                            Map<String, Object> fields = i % 2 == 0 ? grok.parse(line)
                                    : grok.parse(line.getBytes(StandardCharsets.UTF_8));
                            assertEquals(expected.get(k), fields, line);
                        }
                        return null;
                    }));
                }
                for (java.util.concurrent.Future<?> f : done) {
                    f.get();
                }
            } finally {
                pool.shutdown();
            }
        }
    }

    @Test
    void aViewWithLimitsSharesTheCompiledExpressions() {
        Grok grok = LIBRARY.compile("%{INT:n}");
        Grok limited = grok.withLimits(OnigMatchParam.retryLimits(5, 6));
        assertNull(grok.limits());
        assertEquals(6, limited.limits().retryLimitInSearch());
        assertEquals(grok.fieldNames(), limited.fieldNames());
        assertEquals(Arrays.asList("%{INT:n}"), limited.expressions());
        limited.close();
        assertFalse(grok.toString().isEmpty());
        org.junit.jupiter.api.Assertions.assertThrows(IllegalStateException.class, () -> grok.parse("1"));
    }
}
