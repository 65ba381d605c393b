package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.regex.PatternSyntaxException;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The pattern reader on generated patterns (seeded, so a failure reproduces): what compile()
 * gives on UTF-16 text matches as the engine's own reading on UTF-8 does, and under the Java
 * syntax as java.util.regex does (lone surrogates in patterns and subjects included); and the
 * reader's other answers on a table.
 */
class PatternReaderFuzzTest {
    private static final String SUBJECT = "aAb#\u0000\b\u0001\u0004\u001f7 @0\u00e9\n(x:)]\\1\t\u00c3\u00a9B";

    /** Escapes, comments, groups, classes and options, in pieces that the generator strings together. */
    private static final String[] PIECES = {"\\x41", "\\x4", "\\xC3\\xA9", "\\xE9", "\\xC3", "\\xA9", "\\303", "\\0", "\\01", "\\012", "\\0101",
            "\\101", "\\1", "\\12", "\\10", "\\8", "\\\\", "(", ")", "(?:", "(?x)", "(?x:", "(?-x)", "(?#", "[", "]", "[^",
            "[:", ":]", "[:alpha:]", "#", "\n", " ", "a", "b", "A", "@", "0", "1", "7", "*", "?", "|", ".", "\u00e9"};

    private static final String[] QUOTES = {"\\Q", "\\E"};

    private static String generate(Random rnd, String[] pieces, boolean quotes) {
        StringBuilder sb = new StringBuilder();
        for (int k = 1 + rnd.nextInt(8); k > 0; k--) {
            sb.append(quotes && rnd.nextInt(10) == 0 ? QUOTES[rnd.nextInt(2)] : pieces[rnd.nextInt(pieces.length)]);
        }
        return sb.toString();
    }

    /** The first match from {@code position} as "start-end", or "none". */
    private static String search(OnigRegex regex, String s, int position, OnigRegion region) {
        int r = regex.onig_search(s, s.length(), position, s.length(), region, 0);
        return r >= 0 ? region.begin(0) + "-" + region.end(0) : "none " + (r == OnigRegex.ONIG_MISMATCH ? "" : r);
    }

    @Test
    void asTheEngineReadsItOnUtf8() {
        OnigSyntaxType[] syntaxes = {OnigSyntaxType.RUBY, OnigSyntaxType.PERL, OnigSyntaxType.ONIGURUMA};
        Random rnd = new Random(20270104);
        List<String> failures = new ArrayList<>();
        int compared = 0;
        try (OnigRegion region = new OnigRegion()) {
            for (int round = 0; round < 4000; round++) {
                OnigSyntaxType syntax = syntaxes[round % syntaxes.length];
                String pattern = generate(rnd, PIECES, syntax == OnigSyntaxType.PERL);
                int options = rnd.nextInt(4) == 0 ? OnigRegex.ONIG_OPTION_EXTEND : 0;
                OnigScanner utf8;
                try {
                    utf8 = new OnigScanner(new String[] {pattern}, options, syntax);
                } catch (OnigException notAPattern) {
                    continue;
                }
                compared++;
                try (OnigScanner scanner = utf8; OnigRegex compiled = OnigRegex.compile(pattern, options, syntax)) {
                    for (int position = 0; position <= SUBJECT.length(); position++) {
                        OnigScannerMatch m = scanner.findNextMatch(SUBJECT, position);
                        String want = m == null ? "none " : m.start(0) + "-" + m.end(0);
                        String got = search(compiled, SUBJECT, position, region);
                        if (!want.equals(got)) {
                            failures.add(describe(pattern, syntax, options) + " from " + position + ": UTF-8 " + want + ", compile() " + got);
                            break;
                        }
                    }
                } catch (OnigException refused) {
                    failures.add(describe(pattern, syntax, options) + " refused " + refused.getCode() + " by compile()");
                }
            }
        }
        assertTrue(compared > 1000, "compared " + compared);
        assertEquals(List.of(), failures.subList(0, Math.min(10, failures.size())), failures.size() + " of " + compared);
    }

    /**
     * Pieces both readers of the Java syntax share: no POSIX brackets, no white space or comments
     * in a class, no \w, \s or \b on text beyond ASCII (ASCII-only in java.util.regex).
     */
    private static final String[] JAVA_PIECES = {"\\x41", "\\xC3\\xA9", "\\0", "\\01", "\\012", "\\0101", "\\0377", "\\101",
            "\\1", "\\12", "\\10", "\\8", "\\\\", "(", ")", "(?:", "(?x)", "(?x:", "(?-x)", "[", "]", "[^", "#", "\n", " ",
            "a", "b", "A", "0", "1", "2", "7", "*", "?", "|", "\u00e9", "\\uD83D\\uDE00", "\\x{1F600}", "\\x{41}",
            "\\pL", "\\PL", "\\p{InGreek}", "\\P{IsL}", "\\p{IsLatin}", "\\p{Alpha}", "\\p{L1}", "(?iu)", "(?u:", "[\\d-#]", "-",
            "\u03b1", "\u03a3", "\uD800", "\uDC00", "\\uD800", "\\uDBFF", "\\uDC00", "[\uD800-\uDBFF]", "\\p{Cs}"};

    @Test
    void asJavaUtilRegexReadsIt() {
        Random rnd = new Random(20270105);
        // with lone surrogates beside pairs that begin and end with the same units
        String subject = SUBJECT + "aa2\uD83D\uDE00A\b1\u00ff\u001f7\u03b1\u03c3-\u20ac\uD800\uD800\uDC00\uDC00a\uD800";
        List<String> failures = new ArrayList<>();
        int compared = 0;
        try (OnigRegion region = new OnigRegion()) {
            for (int round = 0; round < 3000; round++) {
                String pattern = generate(rnd, JAVA_PIECES, true);
                if (pattern.contains("[") && (pattern.contains("(?x") || pattern.contains("\\Q"))) {
                    continue; // java.util.regex drops white space and comments in a class in extended mode, and quotes there
                }
                Pattern java;
                try {
                    java = Pattern.compile(pattern);
                } catch (PatternSyntaxException notAPattern) {
                    continue;
                }
                compared++;
                try (OnigRegex compiled = OnigRegex.compile(pattern, 0, OnigSyntaxType.JAVA)) {
                    Matcher m = java.matcher(subject);
                    for (int position = 0; position <= subject.length(); position++) {
                        String want = m.find(position) ? m.start() + "-" + m.end() : "none ";
                        String got = search(compiled, subject, position, region);
                        if (!want.equals(got)) {
                            failures.add(describe(pattern, OnigSyntaxType.JAVA, 0) + " from " + position + ": java.util.regex " + want
                                    + ", compile() " + got);
                            break;
                        }
                    }
                } catch (OnigException refused) {
                    failures.add(describe(pattern, OnigSyntaxType.JAVA, 0) + " refused " + refused.getCode() + " by compile()");
                }
            }
        }
        assertTrue(compared > 1000, "compared " + compared);
        assertEquals(List.of(), failures.subList(0, Math.min(10, failures.size())), failures.size() + " of " + compared);
    }

    private static String describe(String pattern, OnigSyntaxType syntax, int options) {
        String name = syntax == OnigSyntaxType.RUBY ? "Ruby" : syntax == OnigSyntaxType.PERL ? "Perl"
                : syntax == OnigSyntaxType.JAVA ? "Java" : "Oniguruma";
        return "\"" + pattern.replace("\n", "\\n") + "\" (" + name + (options != 0 ? ", extended" : "") + ")";
    }

    /** Pattern, syntax, whether the scanner must take it for holding \G, and for holding \K. */
    static Stream<Arguments> scannerKinds() {
        return Stream.of(
                Arguments.of("\\Ga", OnigSyntaxType.ONIGURUMA, true, false),
                Arguments.of("a\\Kb", OnigSyntaxType.ONIGURUMA, false, true),
                Arguments.of("\\\\G\\\\K", OnigSyntaxType.ONIGURUMA, false, false),
                Arguments.of("[\\G\\K]", OnigSyntaxType.ONIGURUMA, false, false),
                Arguments.of("(?#\\G)\\Q\\K\\E", OnigSyntaxType.PERL, false, false),
                Arguments.of("(?x)# \\G\n\\K", OnigSyntaxType.ONIGURUMA, false, true),
                Arguments.of("a\\Kb", OnigSyntaxType.JAVA, false, false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void scannerKinds(String pattern, OnigSyntaxType syntax, boolean holdsG, boolean holdsK) {
        byte kind = PatternReader.scannerKind(pattern, 0, syntax, PatternReader.escapeCache());
        assertEquals(holdsG, (kind & OnigScanner.HOLDS_G) != 0, "\\G");
        assertEquals(holdsK, (kind & OnigScanner.HOLDS_K) != 0, "\\K");
    }

    /** Pattern, syntax, whether the twin for UTF-8 text is refused. */
    static Stream<Arguments> twins() {
        return Stream.of(
                Arguments.of("(?m)\\z.*", OnigSyntaxType.RUBY, true),
                Arguments.of("(?m:a)|\\z.*", OnigSyntaxType.RUBY, true),
                Arguments.of("(?s)\\z.*", OnigSyntaxType.PERL, true),
                // Perl's m is about ^ and $, not the dot.
                Arguments.of("(?m)\\z.*", OnigSyntaxType.PERL, false),
                Arguments.of("(?m)[.*]\\.*", OnigSyntaxType.RUBY, false),
                Arguments.of("[[^a]]b", OnigSyntaxType.RUBY, true),
                Arguments.of("[[:^alpha:]]b", OnigSyntaxType.RUBY, false),
                Arguments.of("\\Ga", OnigSyntaxType.RUBY, true),
                Arguments.of("(?#\\G)a\\\\A", OnigSyntaxType.RUBY, false),
                Arguments.of("\\x{D83D}", OnigSyntaxType.RUBY, true),
                Arguments.of("\\M-a|b", OnigSyntaxType.RUBY, true),
                Arguments.of("(?x) # \\M-a\n b", OnigSyntaxType.RUBY, false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void twins(String pattern, OnigSyntaxType syntax, boolean refused) {
        String subject = "a_\nb a\u00e9_b\n";
        try (OnigRegex regex = OnigRegex.compile(pattern, 0, syntax)) {
            assertEquals(refused, BulkScans.twinFor(regex, subject) == null);
            // Where the twin scans, it answers as the scan of the UTF-16 text does, from every start.
            for (int start = 0; start <= subject.length(); start++) {
                assertArrayEquals(BulkScans.scanAll(regex, subject, start, subject.length(), 0, null),
                        BulkScans.scanAll(regex, subject, start, subject.length(), 0, BulkScans.twinFor(regex, subject)), "from " + start);
            }
        } catch (OnigException notAPatternOnUtf16) {
            assertTrue(refused, "refused: " + notAPatternOnUtf16.getMessage());
        }
    }

    /** What makes a twin unsafe, beside the pieces above. */
    private static final String[] TWIN_PIECES = {"\\G", "\\A", ".*", "(?m)", "(?s)", "(?m:", "[[^a]]", "\\uD800", "\\uDE00", "\\u00e9",
            "\\x{D800}", "\\xFF", "\\x{110000}", "\\x{FFFFFFFF}", "\\x{85}", "\\xC2\\x85", "\\cA", "\\M-a", "\\o{101}",
            "\\p{InHighSurrogates}", "[\\Q\uD800\\E]", "\\Q", "\\E"};

    /**
     * The twin compiles the text a rewrite wrote, and the rewrite's walk answers whether that twin
     * may match otherwise: the answer must be that of a reading of the text written.
     */
    @Test
    void aRewriteAnswersForTheTextItWrote() {
        OnigSyntaxType[] syntaxes = {OnigSyntaxType.RUBY, OnigSyntaxType.PERL, OnigSyntaxType.ONIGURUMA, OnigSyntaxType.JAVA,
                OnigSyntaxType.PERL_NG, OnigSyntaxType.GNU_REGEX, OnigSyntaxType.EMACS};
        Random rnd = new Random(20270106);
        List<String> failures = new ArrayList<>();
        int walked = 0;
        for (int round = 0; round < 20_000; round++) {
            OnigSyntaxType syntax = syntaxes[round % syntaxes.length];
            String[] base = syntax == OnigSyntaxType.JAVA ? JAVA_PIECES : PIECES;
            String[] pieces = Stream.concat(Stream.of(base), Stream.of(TWIN_PIECES)).toArray(String[]::new);
            String pattern = generate(rnd, pieces, false);
            int options = (rnd.nextBoolean() ? OnigRegex.ONIG_OPTION_EXTEND : 0) | (rnd.nextBoolean() ? OnigRegex.ONIG_OPTION_MULTILINE : 0);
            PatternReader.Rewritten rewritten = PatternReader.rewriting(pattern, options, syntax);
            if (rewritten.twinUnsafe() == null) {
                continue;
            }
            walked++;
            boolean read = PatternReader.twinUnsafe(rewritten.text(), options, syntax);
            if (read != rewritten.twinUnsafe()) {
                failures.add(describe(pattern, syntax, options) + " -> \"" + rewritten.text().replace("\n", "\\n") + "\": the walk says "
                        + rewritten.twinUnsafe() + ", a reading " + read);
            }
        }
        assertTrue(walked > 10_000, "walked " + walked);
        assertEquals(List.of(), failures.subList(0, Math.min(10, failures.size())), failures.size() + " of " + walked);
    }

    /** Deep nesting and long runs are read without recursion and in one pass (each rewrite here would hang if quadratic). */
    @Test
    void deepAndLongShapes() {
        String[] unchanged = {"[".repeat(200_000), "(".repeat(200_000), "[" + "[:".repeat(100_000), "(?x)" + "(?x:".repeat(100_000),
                "(?{" + "{".repeat(50_000) + "}a".repeat(50_000), "(?#" + "\\".repeat(200_001)};
        for (OnigSyntaxType syntax : new OnigSyntaxType[] {OnigSyntaxType.RUBY, OnigSyntaxType.PERL, OnigSyntaxType.JAVA}) {
            for (String pattern : unchanged) {
                assertEquals(pattern, PatternReader.rewrite(pattern, 0, syntax), pattern.substring(0, 4));
                assertEquals(0, PatternReader.scannerKind(pattern + "G", 0, syntax, PatternReader.escapeCache()));
            }
            assertEquals("\\x{41}".repeat(100_000).length(), PatternReader.rewrite("\\x41".repeat(100_000), 0, OnigSyntaxType.RUBY).length());
        }
    }

    /** A record's escape character is found by asking the engine, for any character. */
    @Test
    void aRecordsEscapeCharacter() {
        for (int escape : new int[] {'%', '\u00e9', 0x1F600}) {
            try (OnigSyntaxType record = OnigSyntaxType.ONIGURUMA.copy()) {
                assertEquals(0, record.onig_set_meta_char(OnigSyntaxType.ONIG_META_CHAR_ESCAPE, escape));
                String e = new String(Character.toChars(escape));
                assertEquals(OnigScanner.HOLDS_G | OnigScanner.HOLDS_K,
                        PatternReader.scannerKind("\\G" + e + "Ga" + e + "K", 0, record, PatternReader.escapeCache()));
                assertEquals(0, PatternReader.scannerKind("\\Ga\\K" + e + e + "G", 0, record, PatternReader.escapeCache()));
            }
        }
    }
}
