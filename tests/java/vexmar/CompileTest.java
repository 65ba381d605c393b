package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class CompileTest extends TrackedResources {
    private static final int ONIGERR_END_PATTERN_WITH_UNMATCHED_PARENTHESIS = -117;
    private static final String UNMATCHED_PARENTHESIS = "end pattern with unmatched parenthesis";
    private static final int MIN = OnigRegex.ONIGENC_CASE_FOLD_MIN;

    private static int searchWhole(OnigRegex regex, String subject) {
        return regex.onig_search(subject, subject.length(), 0, subject.length(), null, OnigRegex.ONIG_OPTION_NONE);
    }

    static Stream<Arguments> badPatterns() {
        return Stream.of(
                arguments("(", -117, UNMATCHED_PARENTHESIS),
                arguments("a)", -116, "unmatched close parenthesis"),
                arguments("*", -113, "target of repeat operator is not specified"),
                arguments("[b-a]", -203, "empty range in char class"),
                arguments("\\k<nm>", -217, "undefined name <nm> reference"),
                arguments("(?<n>a)\\g<m>", -217, "undefined name <m> reference"),
                arguments("(?<1x>a)", -215, "invalid group name <1x>"),
                arguments("\\p{Nope}", -223, "invalid character property name {Nope}"),
                // Quoted text is decoded from the pattern's own code units: BMP chars and pairs.
                arguments("\\k<\u3042\u3044>", -217, "undefined name <\\x3042\\x3044> reference"),
                arguments("\\k<\uD83D\uDE00>", -216, "invalid char in group name <\\x0001f600>"),
                arguments("\\k<" + "n".repeat(40) + ">", -217, "undefined name <" + "n".repeat(27) + "...> reference"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badPatterns")
    void badPatternPutsTheEnginesMessageIntoElementZeroOnly(String pattern, int code, String message) {
        String[] plain = {"keep 0", "keep 1", "keep 2"};
        OnigRegex regex = new OnigRegex();
        assertEquals(code, regex.onig_new(pattern, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY, plain));
        assertArrayEquals(new String[] {message, "keep 1", "keep 2"}, plain);
        assertEquals(0, regex.handle);

        String[] deluxe = {"keep 0", "keep 1", "keep 2"};
        assertEquals(code, regex.onig_new_deluxe(pattern, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY, MIN, deluxe));
        assertArrayEquals(new String[] {message, "keep 1", "keep 2"}, deluxe);
        assertEquals(0, regex.handle);
    }

    @ParameterizedTest(name = "deluxe: {0}")
    @ValueSource(booleans = {false, true})
    void withoutAHolderABadPatternOnlyReturnsItsCode(boolean deluxe) {
        OnigRegex regex = new OnigRegex();
        DirectCalls.Outcome<Integer> outcome = deluxe
                ? DirectCalls.onigNewDeluxe(regex, "(", 0, OnigSyntaxType.RUBY, MIN, null)
                : DirectCalls.onigNew(regex, "(", 0, OnigSyntaxType.RUBY, null);
        assertNull(outcome.thrown);
        assertEquals(ONIGERR_END_PATTERN_WITH_UNMATCHED_PARENTHESIS, outcome.value);
        assertEquals(0, regex.handle);
    }

    @Test
    void anEmptyHolderIsLeftAlone() {
        String[] empty = {};
        OnigRegex regex = new OnigRegex();
        DirectCalls.Outcome<Integer> outcome = DirectCalls.onigNew(regex, "(", 0, OnigSyntaxType.RUBY, empty);
        assertNull(outcome.thrown);
        assertEquals(ONIGERR_END_PATTERN_WITH_UNMATCHED_PARENTHESIS, outcome.value);
        assertEquals(ONIGERR_END_PATTERN_WITH_UNMATCHED_PARENTHESIS,
                regex.onig_new_deluxe("(", 0, OnigSyntaxType.RUBY, MIN, empty));
    }

    @Test
    void aGoodPatternLeavesTheHolderUntouched() {
        String[] holder = {"keep"};
        OnigRegex regex = keep(new OnigRegex());
        assertEquals(OnigRegex.ONIG_NORMAL, regex.onig_new("a(b)c", 0, OnigSyntaxType.RUBY, holder));
        assertEquals("keep", holder[0]);
        assertNotEquals(0, regex.handle);
        assertEquals(1, searchWhole(regex, "xabc"));
    }

    @ParameterizedTest(name = "deluxe: {0}")
    @ValueSource(booleans = {false, true})
    void emptyPatternCompilesAndMatchesEverywhere(boolean deluxe) {
        OnigRegex regex = keep(new OnigRegex());
        int result = deluxe ? regex.onig_new_deluxe("", 0, OnigSyntaxType.RUBY, MIN, null)
                : regex.onig_new("", 0, OnigSyntaxType.RUBY, null);
        assertEquals(OnigRegex.ONIG_NORMAL, result);
        assertNotEquals(0, regex.handle);
        assertEquals(0, searchWhole(regex, "abc"));
        assertEquals(0, searchWhole(regex, ""));
    }

    @Test
    void aFailedCompileKeepsThePatternHeldBefore() {
        OnigRegex regex = keep(OnigRegex.compile("b"));
        long handle = regex.handle;
        String[] holder = new String[1];
        assertEquals(ONIGERR_END_PATTERN_WITH_UNMATCHED_PARENTHESIS, regex.onig_new("(", 0, OnigSyntaxType.RUBY, holder));
        assertEquals(handle, regex.handle);
        assertEquals(1, searchWhole(regex, "ab"));
    }

    @Test
    void aSecondCompileReplacesTheHandleWithoutFreeingTheFirstPattern() {
        OnigRegex regex = keep(OnigRegex.compile("b"));
        OnigRegex first = new OnigRegex();
        first.handle = regex.handle;
        keep(first);
        assertEquals(OnigRegex.ONIG_NORMAL, regex.onig_new("c", 0, OnigSyntaxType.RUBY, null));
        assertNotEquals(first.handle, regex.handle);
        assertEquals(1, searchWhole(first, "abc"));
        assertEquals(2, searchWhole(regex, "abc"));
    }

    @ParameterizedTest(name = "deluxe: {0}")
    @ValueSource(booleans = {false, true})
    void aFreedSyntaxRecordIsRefusedAndTheReceiverUntouched(boolean deluxe) {
        OnigSyntaxType record = OnigSyntaxType.RUBY.copy();
        record.free();
        for (OnigRegex regex : new OnigRegex[] {new OnigRegex(), keep(OnigRegex.compile("b"))}) {
            long handle = regex.handle;
            String[] holder = {"keep"};
            DirectCalls.Outcome<Integer> outcome = deluxe
                    ? DirectCalls.onigNewDeluxe(regex, "a", 0, record, MIN, holder)
                    : DirectCalls.onigNew(regex, "a", 0, record, holder);
            IllegalStateException e = assertInstanceOf(IllegalStateException.class, outcome.thrown);
            assertEquals("handle is invalid", e.getMessage());
            assertEquals(0, outcome.value);
            assertEquals(handle, regex.handle);
            assertEquals("keep", holder[0]);
        }
    }

    @ParameterizedTest(name = "{0}, null {1}")
    @CsvSource({"onig_new, pattern", "onig_new, syntax", "onig_new_deluxe, pattern", "onig_new_deluxe, syntax"})
    void nullPatternOrSyntaxRaisesNullPointerExceptionNamingIt(String method, String argument) {
        String pattern = argument.equals("pattern") ? null : "a";
        OnigSyntaxType syntax = argument.equals("syntax") ? null : OnigSyntaxType.RUBY;
        OnigRegex regex = new OnigRegex();
        String[] holder = {"keep"};
        DirectCalls.Outcome<Integer> outcome = method.equals("onig_new")
                ? DirectCalls.onigNew(regex, pattern, 0, syntax, holder)
                : DirectCalls.onigNewDeluxe(regex, pattern, 0, syntax, MIN, holder);
        NullPointerException e = assertInstanceOf(NullPointerException.class, outcome.thrown);
        assertEquals(argument, e.getMessage());
        assertEquals(0, outcome.value);
        assertEquals(0, regex.handle);
        assertEquals("keep", holder[0]);
    }

    @Test
    void compileFactoriesRefuseNulls() {
        assertThrows(NullPointerException.class, () -> OnigRegex.compile(null));
        assertThrows(NullPointerException.class, () -> OnigRegex.compile("a", 0, null));
    }

    /** ß folds to ss only with multi-char folding; é to É only beyond ASCII. */
    @ParameterizedTest(name = "flags {0}: /{1}/i on {2}")
    @CsvSource({
            "0, \u00df, ss, -1",
            "0, \u00e9, \u00c9, 0",
            "1073741824, \u00df, ss, 0",
            "1073741824, ss, \u00df, 0",
            "1, \u00e9, \u00c9, -1",
            "1, a, A, 0"})
    void deluxeCompilesWithTheGivenCaseFoldFlags(int flags, String pattern, String subject, int found) {
        OnigRegex regex = keep(new OnigRegex());
        assertEquals(OnigRegex.ONIG_NORMAL,
                regex.onig_new_deluxe(pattern, OnigRegex.ONIG_OPTION_IGNORECASE, OnigSyntaxType.RUBY, flags, null));
        assertEquals(flags, regex.onig_get_case_fold_flag());
        assertEquals(found, searchWhole(regex, subject));
    }

    @Test
    void deluxeHandsTheFlagBitsOnUnchanged() {
        int flags = OnigRegex.ONIGENC_CASE_FOLD_TURKISH_AZERI | MIN | OnigRegex.ONIGENC_CASE_FOLD_ASCII_ONLY;
        OnigRegex regex = keep(new OnigRegex());
        assertEquals(OnigRegex.ONIG_NORMAL,
                regex.onig_new_deluxe("a", OnigRegex.ONIG_OPTION_IGNORECASE, OnigSyntaxType.RUBY, flags, null));
        assertEquals(flags, regex.onig_get_case_fold_flag());
    }

    @ParameterizedTest(name = "{0} with {1}")
    @CsvSource(nullValues = "NULL", value = {
            "-217, NULL, undefined name <> reference",
            "-217, abc, undefined name <abc> reference",
            "-215, x y, invalid group name <x y>",
            "-217, \u3042, undefined name <\\x3042> reference",
            "-217, nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn, undefined name <nnnnnnnnnnnnnnnnnnnnnnnnnnn...> reference",
            "-117, abc, end pattern with unmatched parenthesis",
            "-117, NULL, end pattern with unmatched parenthesis",
            "-16, NULL, parse depth limit over",
            "-1, NULL, mismatch",
            "0, NULL, undefined error code",
            "-999, abc, undefined error code"})
    void errorCodeToStrGivesTheEnginesMessage(int code, String param, String message) {
        assertEquals(message, OnigRegex.onig_error_code_to_str(code, param));
    }

    @Test
    void compileReturnsAUsablePattern() {
        OnigRegex regex = keep(OnigRegex.compile("a(b)"));
        assertTrue(regex.isValid());
        assertEquals(1, regex.onig_number_of_captures());
        assertEquals(2, searchWhole(regex, "xxab"));

        OnigRegex folded = keep(OnigRegex.compile("A", OnigRegex.ONIG_OPTION_IGNORECASE, OnigSyntaxType.RUBY));
        assertEquals(0, searchWhole(folded, "a"));
        OnigRegex posix = keep(OnigRegex.compile("a(b", OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.POSIX_BASIC));
        assertEquals(0, searchWhole(posix, "a(b"));
    }

    @Test
    void compileThrowsTheEnginesCodeAndMessage() {
        OnigException e = assertThrows(OnigException.class, () -> OnigRegex.compile("a(b"));
        assertEquals(ONIGERR_END_PATTERN_WITH_UNMATCHED_PARENTHESIS, e.getCode());
        assertEquals(UNMATCHED_PARENTHESIS, e.getDescription());
        assertEquals("a(b", e.getPattern());
        assertEquals(-1, e.getIndex(), "the engine gives no position");
        assertEquals(UNMATCHED_PARENTHESIS + System.lineSeparator() + "a(b", e.getMessage());

        OnigException named = assertThrows(OnigException.class,
                () -> OnigRegex.compile("\\k<who>", OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.PERL_NG));
        assertEquals(-217, named.getCode());
        assertEquals("undefined name <who> reference", named.getDescription());
        assertEquals(3, named.getIndex());
        String nl = System.lineSeparator();
        assertEquals("undefined name <who> reference near index 3" + nl + "\\k<who>" + nl + "   ^", named.getMessage());
    }

    /** Where the engine's message names a part of the pattern, the index is given only when that part occurs once. */
    @Test
    void indexOfTheOffendingPartOnlyWhenUnambiguous() {
        Object[][] cases = {
                {"a(?<x", 4},
                {"(?<a>.)\\k<b>", 10},
                {"(?<b>.)(?<b>.)\\k<c>\\g<b>", 17},
                {"\\p{Nope}", 3},
                {"(?<n>.)\\p{n", -1},
                {"\\p{Nope}|\\p{Nope}", -1},
                {"(?<x>.)(?<x>.)\\g<x>", -1},
        };
        for (Object[] c : cases) {
            String pattern = (String) c[0];
            OnigException e = assertThrows(OnigException.class, () -> OnigRegex.compile(pattern), pattern);
            assertEquals(c[1], e.getIndex(), pattern + ": " + e.getDescription());
            assertEquals(pattern, e.getPattern());
            // The index, when given, points at the text the engine's message names.
            if (e.getIndex() > 0) {
                String named = e.getDescription().replaceAll(".*[<{]([^>}]*)[>}].*", "$1");
                assertTrue(pattern.startsWith(named, e.getIndex()), pattern);
            }
        }
        IllegalArgumentException asJava = assertThrows(IllegalArgumentException.class, () -> OnigRegex.compile("("));
        assertTrue(asJava instanceof OnigException);
        // A search's error has no pattern, and its message is the engine's.
        OnigException search = new OnigException(OnigRegex.ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER, "retry-limit-in-search over");
        assertEquals("retry-limit-in-search over", search.getMessage());
        assertEquals(-1, search.getIndex());
        assertEquals(null, search.getPattern());
    }

    @Test
    void closeReleasesOnceAndThenDoesNothing() {
        OnigRegex regex = OnigRegex.compile("a");
        try (OnigRegex inBlock = regex) {
            assertEquals(0, searchWhole(inBlock, "a"));
        }
        assertEquals(0, regex.handle);
        regex.close();
        assertEquals(0, regex.handle);
        assertThrows(IllegalStateException.class, regex::onig_free);

        OnigRegex uncompiled = new OnigRegex();
        uncompiled.close();
        assertEquals(0, uncompiled.handle);
    }
}
