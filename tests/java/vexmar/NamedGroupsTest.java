package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class NamedGroupsTest {
    /** The engine's code for a name that the pattern does not define. */
    private static final int ONIGERR_UNDEFINED_NAME_REFERENCE = -217;

    /** U+1D400 MATHEMATICAL BOLD CAPITAL A, a letter outside the Basic Multilingual Plane. */
    private static final String BOLD_A = "\uD835\uDC00";

    /** Every call of an enumeration, as name → group numbers, checking that the receiver is passed. */
    private static Map<String, int[]> enumerate(OnigRegex regex) {
        Map<String, int[]> seen = new TreeMap<>();
        int result = regex.onig_foreach_name((name, groups, self) -> {
            assertSame(regex, self);
            assertNull(seen.put(name, groups), name);
            return 0;
        });
        assertEquals(0, result);
        return seen;
    }

    private static String describe(Map<String, int[]> names) {
        StringBuilder sb = new StringBuilder();
        names.forEach((name, groups) -> sb.append(name).append('=').append(Arrays.toString(groups)).append(' '));
        return sb.toString().trim();
    }

    @Test
    void eachNameIsPassedWithItsGroupsAndTheReceiver() {
        try (OnigRegex regex = OnigRegex.compile("(?<first>a)(?<second>b)")) {
            assertEquals("first=[1] second=[2]", describe(enumerate(regex)));
        }
    }

    @Test
    void aNameDefinedTwiceCarriesBothGroups() {
        try (OnigRegex regex = OnigRegex.compile("(?<n>a)(?<m>b)(?<n>c)")) {
            assertEquals("m=[2] n=[1, 3]", describe(enumerate(regex)));
            assertArrayEquals(new int[] {1, 3}, regex.onig_name_to_group_numbers("n"));
            assertArrayEquals(new int[] {1, 3}, regex.groupNumbers("n"));
            assertArrayEquals(new int[] {2}, regex.groupNumbers("m"));
        }
    }

    @Test
    void aNameOutsideTheBasicPlaneArrivesWhole() {
        String name = BOLD_A + "b" + BOLD_A;
        try (OnigRegex regex = OnigRegex.compile("(?<" + name + ">a)(?<x>b)")) {
            assertEquals(Map.of(name, List.of(1), "x", List.of(2)), asLists(enumerate(regex)));
            assertArrayEquals(new int[] {1}, regex.groupNumbers(name));
            // half a pair is another name
            assertArrayEquals(new int[0], regex.groupNumbers(name.substring(0, 4)));
        }
    }

    private static Map<String, List<Integer>> asLists(Map<String, int[]> names) {
        Map<String, List<Integer>> result = new TreeMap<>();
        names.forEach((name, groups) -> result.put(name, Arrays.stream(groups).boxed().toList()));
        return result;
    }

    @Test
    void aNonZeroResultStopsTheEnumerationAndIsReturned() {
        try (OnigRegex regex = OnigRegex.compile("(?<a>x)(?<b>y)(?<c>z)")) {
            List<String> calls = new ArrayList<>();
            assertEquals(7, regex.onig_foreach_name((name, groups, self) -> {
                calls.add(name);
                return 7;
            }));
            assertEquals(1, calls.size());
        }
    }

    @Test
    void aPatternWithoutNamesNeverCallsJava() {
        try (OnigRegex regex = OnigRegex.compile("(a)(b)")) {
            int[] calls = {0};
            assertEquals(0, regex.onig_foreach_name((name, groups, self) -> ++calls[0]));
            assertEquals(0, calls[0]);
        }
    }

    @Test
    void aThrowingCallbackStopsTheEnumerationWithItsException() {
        try (OnigRegex regex = OnigRegex.compile("(?<a>x)(?<b>y)(?<c>z)")) {
            RuntimeException failure = new IllegalArgumentException("refused");
            List<String> calls = new ArrayList<>();
            RuntimeException e = assertThrows(RuntimeException.class, () -> regex.onig_foreach_name((name, g, s) -> {
                calls.add(name);
                throw failure;
            }));
            assertSame(failure, e);
            assertEquals(1, calls.size());
            // nothing is left pending: the next enumeration runs normally
            assertEquals(3, enumerate(regex).size());
        }
    }

    @Test
    void aNullCallbackRaisesNullPointerException() {
        try (OnigRegex named = OnigRegex.compile("(?<a>x)"); OnigRegex plain = OnigRegex.compile("x")) {
            assertThrows(NullPointerException.class, () -> named.onig_foreach_name(null));
            assertThrows(NullPointerException.class, () -> plain.onig_foreach_name(null));
        }
    }

    @Test
    void aThousandNamesKeepNoLocalReferences() throws Exception {
        ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), LocalRefMain.class.getName(), "names", "1000")
                .assertSucceeded();
        assertEquals(List.of("0"), child.linesStartingWith("result "));
        assertEquals(List.of("1000"), child.linesStartingWith("count "));
        assertEquals(List.of("0"), child.linesStartingWith("wrong "));
    }

    @Test
    void groupNumbersOfAnUndefinedOrNullName() {
        try (OnigRegex named = OnigRegex.compile("(?<a>x)"); OnigRegex plain = OnigRegex.compile("(x)")) {
            assertArrayEquals(new int[0], named.onig_name_to_group_numbers("b"));
            assertArrayEquals(new int[0], named.onig_name_to_group_numbers(""));
            assertArrayEquals(new int[0], plain.onig_name_to_group_numbers("a"));
            assertNull(named.onig_name_to_group_numbers(null));
            assertArrayEquals(new int[0], named.groupNumbers("b"));
            assertThrows(NullPointerException.class, () -> named.groupNumbers(null));
        }
    }

    @Test
    void backrefNumberWithoutARegion() {
        try (OnigRegex regex = OnigRegex.compile("(?<n>a)(?<m>b)(?<n>c)")) {
            assertEquals(2, regex.onig_name_to_backref_number("m", null));
            // several groups and no region: the engine takes the last
            assertEquals(3, regex.onig_name_to_backref_number("n", null));
            assertEquals(ONIGERR_UNDEFINED_NAME_REFERENCE, regex.onig_name_to_backref_number("z", null));
            assertEquals(-1, regex.onig_name_to_backref_number(null, null));
            assertEquals(-1, regex.onig_name_to_backref_number(null, new OnigRegion()));
        }
    }

    @Test
    void backrefNumberChoosesTheMatchedGroupOfARegion() {
        try (OnigRegex regex = OnigRegex.compile("(?<x>a)|(?<x>b)"); OnigRegion region = new OnigRegion()) {
            assertEquals(0, regex.onig_search("a", 1, 0, 1, region, OnigRegex.ONIG_OPTION_NONE));
            assertEquals(1, regex.onig_name_to_backref_number("x", region));
            assertEquals(0, regex.onig_search("b", 1, 0, 1, region, OnigRegex.ONIG_OPTION_NONE));
            assertEquals(2, regex.onig_name_to_backref_number("x", region));
            // no region: the last group, whatever matched
            regex.onig_search("a", 1, 0, 1, region, OnigRegex.ONIG_OPTION_NONE);
            assertEquals(2, regex.onig_name_to_backref_number("x", null));
        }
    }

    @Test
    void backrefNumberWithARegionTooSmallForTheGroups() {
        // A fresh region holds no groups at all; one from a smaller pattern holds too few.
        try (OnigRegex regex = OnigRegex.compile("(?<x>a)|(?<x>b)");
                OnigRegex small = OnigRegex.compile("(a)");
                OnigRegion fresh = new OnigRegion();
                OnigRegion fromSmall = new OnigRegion()) {
            assertEquals(2, regex.onig_name_to_backref_number("x", fresh));
            assertEquals(0, small.onig_search("a", 1, 0, 1, fromSmall, OnigRegex.ONIG_OPTION_NONE));
            assertEquals(2, fromSmall.count());
            assertEquals(1, regex.onig_name_to_backref_number("x", fromSmall));
        }
    }

    @Test
    void backrefNumberWithAReleasedRegion() {
        try (OnigRegex regex = OnigRegex.compile("(?<x>a)")) {
            OnigRegion region = new OnigRegion();
            region.onig_region_free(1);
            IllegalStateException e = assertThrows(IllegalStateException.class,
                    () -> regex.onig_name_to_backref_number("x", region));
            assertEquals("handle is invalid", e.getMessage());
        }
    }

    @Test
    void simpleQueriesOfALivePattern() {
        try (OnigRegex named = OnigRegex.compile("(?<a>x)(y)(?<b>z)(?<a>w)", OnigRegex.ONIG_OPTION_IGNORECASE,
                OnigSyntaxType.RUBY)) {
            assertEquals(2, named.onig_number_of_names());
            // Ruby syntax: with names present, plain groups do not capture
            assertEquals(3, named.onig_number_of_captures());
            assertFalse(named.onig_noname_group_capture_is_active());
            assertEquals(0, named.onig_number_of_capture_histories());
            assertTrue((named.onig_get_options() & OnigRegex.ONIG_OPTION_IGNORECASE) != 0);
        }
        try (OnigRegex plain = OnigRegex.compile("(x)(y)")) {
            assertEquals(0, plain.onig_number_of_names());
            assertEquals(2, plain.onig_number_of_captures());
            assertTrue(plain.onig_noname_group_capture_is_active());
            assertEquals(0, plain.onig_get_options() & OnigRegex.ONIG_OPTION_IGNORECASE);
        }
        try (OnigRegex forced = OnigRegex.compile("(?<a>x)(y)", OnigRegex.ONIG_OPTION_CAPTURE_GROUP,
                OnigSyntaxType.RUBY)) {
            assertEquals(2, forced.onig_number_of_captures());
            assertTrue(forced.onig_noname_group_capture_is_active());
        }
        OnigRegex folded = new OnigRegex();
        assertEquals(0, folded.onig_new_deluxe("a", OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY,
                OnigRegex.ONIGENC_CASE_FOLD_TURKISH_AZERI, null));
        try (folded) {
            assertEquals(OnigRegex.ONIGENC_CASE_FOLD_TURKISH_AZERI, folded.onig_get_case_fold_flag());
        }
        try (OnigSyntaxType history = OnigSyntaxType.RUBY.copy()) {
            history.onig_set_syntax_op2(history.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
            try (OnigRegex regex = OnigRegex.compile("(?@a)(b)(?@c)", OnigRegex.ONIG_OPTION_NONE, history)) {
                assertEquals(2, regex.onig_number_of_capture_histories());
            }
        }
    }

    static Stream<Arguments> queriesOfAReleasedPattern() {
        return Stream.of(
                Arguments.of("onig_number_of_names", (Function<OnigRegex, Object>) OnigRegex::onig_number_of_names),
                Arguments.of("onig_number_of_captures", (Function<OnigRegex, Object>) OnigRegex::onig_number_of_captures),
                Arguments.of("onig_number_of_capture_histories",
                        (Function<OnigRegex, Object>) OnigRegex::onig_number_of_capture_histories),
                Arguments.of("onig_get_options", (Function<OnigRegex, Object>) OnigRegex::onig_get_options),
                Arguments.of("onig_get_case_fold_flag", (Function<OnigRegex, Object>) OnigRegex::onig_get_case_fold_flag),
                Arguments.of("onig_noname_group_capture_is_active",
                        (Function<OnigRegex, Object>) OnigRegex::onig_noname_group_capture_is_active),
                Arguments.of("onig_foreach_name",
                        (Function<OnigRegex, Object>) r -> r.onig_foreach_name((n, g, s) -> 0)),
                Arguments.of("onig_name_to_group_numbers",
                        (Function<OnigRegex, Object>) r -> r.onig_name_to_group_numbers("a")),
                Arguments.of("onig_name_to_backref_number",
                        (Function<OnigRegex, Object>) r -> r.onig_name_to_backref_number("a", null)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("queriesOfAReleasedPattern")
    void aReleasedPatternRaisesInvalidHandle(String name, Function<OnigRegex, Object> query) {
        OnigRegex regex = OnigRegex.compile("(?<a>x)");
        regex.onig_free();
        IllegalStateException e = assertThrows(IllegalStateException.class, () -> query.apply(regex));
        assertEquals("handle is invalid", e.getMessage());
    }
}
