package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.List;
import java.util.regex.MatchResult;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** The escapes a Java programmer writes mean, through compile(), what they mean to java.util.regex. */
class JavaEscapesTest {
    /** Every char below 0x100, some beyond, and a surrogate pair. */
    private static final String SUBJECT;

    static {
        StringBuilder sb = new StringBuilder();
        for (char c = 0; c < 0x100; c++) {
            sb.append(c);
        }
        SUBJECT = sb.append("\u0100\u20ac\uD83D\uDE00\uD83D\uDE03").toString();
    }

    private static final OnigSyntaxType[] JAVA_LIKE = {OnigSyntaxType.RUBY, OnigSyntaxType.PERL,
            OnigSyntaxType.PERL_NG, OnigSyntaxType.JAVA};

    static Stream<String> sameAsJavaUtilRegex() {
        return Stream.of("\\x41", "\\x4a+", "[\\x00-\\x7F]+", "[^\\x20-\\x7E]+", "\\x{1F600}", "[\\x{1F600}-\\x{1F64F}]",
                "\\x{41}\\x{20AC}", "\\x{E9}", "\\x41\\x42", "\\x411", "\\0101", "\\0377", "\\0400", "\\01", "\\012",
                "[\\01-\\012]+", "[\\x41\\0102]", "\\\\x41", "\\Q\\x41\\E", "a\\u0041",
                "(?x) \\x41 # \\x42", "\\x7f\\x80\\xFF", "\\xff");
    }

    /** Octal escapes that the other syntaxes read as the engine does, otherwise than java.util.regex. */
    private static final List<String> ENGINE_OCTAL = List.of("\\0101", "\\0377", "[\\x41\\0102]");

    private static List<String> javaMatches(String regex) {
        return Pattern.compile(regex).matcher(SUBJECT).results().map(MatchResult::group).collect(Collectors.toList());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void sameAsJavaUtilRegex(String regex) {
        List<String> expected = javaMatches(regex);
        for (OnigSyntaxType syntax : JAVA_LIKE) {
            if (syntax != OnigSyntaxType.JAVA && syntax != OnigSyntaxType.PERL && regex.contains("\\Q")) {
                continue; // Ruby syntax has no \Q...\E
            }
            if (syntax != OnigSyntaxType.JAVA && ENGINE_OCTAL.contains(regex)) {
                continue; // the engine's \0 takes two digits more (PatternReaderTest)
            }
            try (OnigPattern p = OnigPattern.compile(regex, 0, syntax)) {
                assertEquals(expected, p.matcher(SUBJECT).results().map(MatchResult::group).collect(Collectors.toList()),
                        regex + " under " + syntax.onig_get_syntax_op());
                // The bulk scan, on the UTF-8 twin where there is one, agrees.
                assertEquals(expected, p.regex().findAll(SUBJECT).stream().map(MatchResult::group)
                        .collect(Collectors.toList()), regex + " findAll");
            }
        }
    }

    /** Where java.util.regex and the engine's syntaxes part, and what vexmar does. */
    @Test
    void whereTheMeaningsPart() {
        // \0 alone: java.util.regex refuses it; the engine's syntaxes mean NUL.
        try (OnigPattern p = OnigPattern.compile("a\\0", 0, OnigSyntaxType.RUBY)) {
            assertEquals(List.of("a\u0000"), p.results("ba\u0000").map(MatchResult::group).collect(Collectors.toList()));
        }
        // \101: octal "A" under Ruby syntax (no group 101 can exist); under the Java syntax, as
        // java.util.regex reads it, back-reference 1, which the pattern lacks (so it never matches), and "01".
        try (OnigPattern p = OnigPattern.compile("\\101", 0, OnigSyntaxType.RUBY)) {
            assertEquals("A", p.matcher("xAy").results().findFirst().orElseThrow().group());
        }
        assertEquals("(?:(?!)a)01", PatternReader.rewrite("\\101", 0, OnigSyntaxType.JAVA));
        // \1 .. \9 stay back-references; \12 with twelve groups before it too.
        String twelve = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)\\12";
        assertEquals(twelve, PatternReader.rewrite(twelve, 0, OnigSyntaxType.RUBY));
        try (OnigPattern p = OnigPattern.compile("(a)\\1", 0, OnigSyntaxType.RUBY)) {
            assertEquals("aa", p.matcher("xaay").results().findFirst().orElseThrow().group());
        }
        // \x{...} works under the Java syntax too.
        try (OnigPattern p = OnigPattern.compile("\\x{48}\\x{1F600}", 0, OnigSyntaxType.JAVA)) {
            assertEquals(1, p.results("H\uD83D\uDE00").count());
        }
    }

    /** Text the rewrite must leave as written, and what it writes for each target syntax. */
    @Test
    void rewrittenForms() {
        assertEquals("\\x{41}[\\x{0}-\\x{7F}]", PatternReader.rewrite("\\x41[\\x00-\\x7F]", 0, OnigSyntaxType.RUBY));
        assertEquals("\\u0041[\\u0000-\\u007F]\\u00E9\uD83D\uDE00",
                PatternReader.rewrite("\\x41[\\0-\\x7F]\\x{e9}\\x{1F600}", 0, OnigSyntaxType.JAVA));
        for (String kept : new String[] {"\\Q\\x41\\E", "(?#\\x41)", "\\\\x41", "\\c\\x41",
                "\\x{D800}", "\\x{110000}", "\\x{41 42}"}) {
            assertEquals(kept, PatternReader.rewrite(kept, 0, OnigSyntaxType.PERL), kept);
        }
        // \x with one digit, or none, is a byte to the engine too.
        assertEquals("\\x{4}\\x{0}g", PatternReader.rewrite("\\x4\\xg", 0, OnigSyntaxType.PERL));
        assertEquals("\\C-\\x41\\M-\\C-\\x41", PatternReader.rewrite("\\C-\\x41\\M-\\C-\\x41", 0, OnigSyntaxType.RUBY));
        assertEquals("\\cA\\x{41}[[:alpha:]\\x{42}]", PatternReader.rewrite("\\cA\\x41[[:alpha:]\\x42]", 0, OnigSyntaxType.RUBY));
        assertEquals("a # \\x41\n\\x{42}", PatternReader.rewrite("a # \\x41\n\\x42", OnigRegex.ONIG_OPTION_EXTEND,
                OnigSyntaxType.RUBY));
        // A record of the caller's may have another escape character: its patterns are left as written.
        try (OnigSyntaxType record = OnigSyntaxType.RUBY.copy()) {
            assertEquals("\\x41", PatternReader.rewrite("\\x41", 0, record));
            assertThrows(IllegalArgumentException.class, () -> OnigPattern.quote("a", record));
        }
        // Syntaxes without \xHH or octal escapes read them as they always did.
        for (OnigSyntaxType syntax : new OnigSyntaxType[] {OnigSyntaxType.ASIS, OnigSyntaxType.POSIX_BASIC,
                OnigSyntaxType.POSIX_EXTENDED, OnigSyntaxType.EMACS, OnigSyntaxType.GREP, OnigSyntaxType.GNU_REGEX}) {
            assertEquals("\\x41\\0", PatternReader.rewrite("\\x41\\0", 0, syntax));
        }
    }

    /**
     * Random patterns of escape-heavy pieces: the rewrite never throws, leaves nothing for a second
     * rewrite, and what it gives either compiles or is refused with the engine's exception.
     */
    @Test
    void randomPatternsRewriteSafely() {
        String[] pieces = {"\\", "x", "{", "}", "4", "1", "0", "7", "f", "[", "]", "^", "(", ")", "?", "#", "\n", "Q", "E",
                "c", "C-", "M-", ":", "u", "D83D", "-", " ", "k<", ">", "\uD83D\uDE00"};
        java.util.Random rnd = new java.util.Random(20261225);
        for (int round = 0; round < 20000; round++) {
            StringBuilder sb = new StringBuilder();
            for (int k = rnd.nextInt(12); k >= 0; k--) {
                sb.append(pieces[rnd.nextInt(pieces.length)]);
            }
            String pattern = sb.toString();
            OnigSyntaxType syntax = JAVA_LIKE[rnd.nextInt(JAVA_LIKE.length)];
            int options = rnd.nextBoolean() ? 0 : OnigRegex.ONIG_OPTION_EXTEND;
            String once = PatternReader.rewrite(pattern, options, syntax);
            assertEquals(once, PatternReader.rewrite(once, options, syntax), pattern);
            try {
                OnigRegex.compile(pattern, options, syntax).close();
            } catch (OnigException refused) {
                assertEquals(pattern, refused.getPattern());
            }
        }
    }

    /** The natives keep the engine's reading, and the twin is made from the rewritten text. */
    @Test
    void nativesKeepTheEnginesMeaning() {
        try (OnigRegex raw = new OnigRegex()) {
            assertNotEquals(OnigRegex.ONIG_NORMAL, raw.onig_new("\\x41", 0, OnigSyntaxType.RUBY, null));
        }
        try (OnigRegex compiled = OnigRegex.compile("[\\x41-\\x43]+")) {
            assertNotNull(BulkScans.twinFor(compiled, "ABC"));
            assertEquals(List.of("ABC", "A"), compiled.findAll("xABCyA").stream().map(MatchResult::group)
                    .collect(Collectors.toList()));
        }
    }
}
