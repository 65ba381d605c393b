package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.AbstractCollection;
import java.util.ArrayList;
import java.util.Collection;
import java.util.Collections;
import java.util.Iterator;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class SplitTest {
    private static final String FACE = "\uD83D\uDE00"; // U+1F600, a surrogate pair

    /** Pattern, subject, limit, the pieces in order, and the result (a byte offset, not a char index). */
    static Stream<Arguments> cases() {
        return Stream.of(
                Arguments.of(",", "a,b,,c", 0, List.of("a", "b", "", "c"), -1),
                Arguments.of(",", "a,b,,c", 2, List.of("a", "b", ",c"), 6),
                Arguments.of(",", "a,b,c", 1, List.of("a", "b,c"), 2),
                Arguments.of(",", "a,b,,c", -1, List.of("a", "b", "", "c"), -1),
                Arguments.of(",", "a,b,,c", Integer.MIN_VALUE, List.of("a", "b", "", "c"), -1),
                // a limit beyond the number of matches
                Arguments.of(",", "a,b", 5, List.of("a", "b"), -1),
                Arguments.of(",", "abc", 0, List.of("abc"), -1),
                Arguments.of(",", "", 0, List.of(), -1),
                Arguments.of("x*", "", 0, List.of(""), 0),
                // leading match: empty first piece; trailing match: no empty last piece
                Arguments.of(",", ",a,", 0, List.of("", "a"), -1),
                Arguments.of("b", "b", 0, List.of(""), -1),
                Arguments.of("x*", "abc", 0, List.of("", "a", "b", "c"), 4),
                // after the run xx the next search starts one unit past its end: no empty piece before b
                Arguments.of("x*", "axxb", 0, List.of("", "a", "b"), 8),
                Arguments.of(",", "a," + FACE + "b,c" + FACE, 0, List.of("a", FACE + "b", "c" + FACE), -1),
                Arguments.of(",", FACE + "," + FACE, 0, List.of(FACE, FACE), -1),
                // a lone high surrogate at the very end: the piece holds the subject's own code unit
                Arguments.of(",", "a,\uD83D", 0, List.of("a", "\uD83D"), -1),
                // every search sees the whole subject: \A holds only at its real start, and a
                // look-behind sees the text before the piece start
                Arguments.of("\\A,", ",,a", 0, List.of("", ",a"), -1),
                Arguments.of("(?<=a,)b|,", "a,b", 0, List.of("a", ""), -1),
                // \K in a look-behind moves only the match's begin: the same cuts as without it,
                // and no empty piece from finding a match again at the position it was found
                Arguments.of("(?<=a)", "aab", 0, List.of("a", "a", "b"), 4),
                Arguments.of("(?<=\\Ka)", "aab", 0, List.of("a", "a", "b"), 4));
    }

    @ParameterizedTest(name = "/{0}/ on \"{1}\" limit {2}")
    @MethodSource("cases")
    void splitsIntoPiecesAndReportsTheLastResult(String pattern, String subject, int limit, List<String> pieces,
            int result) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            List<String> out = new ArrayList<>();
            assertEquals(result, regex.onig_split(subject, limit, OnigRegex.ONIG_OPTION_NONE, out));
            assertEquals(pieces, out);
        }
    }

    @Test
    void optionBitsReachTheSearch() {
        try (OnigRegex regex = OnigRegex.compile("^x")) {
            List<String> out = new ArrayList<>();
            assertEquals(-1, regex.onig_split("xaxb", 0, OnigRegex.ONIG_OPTION_NONE, out));
            assertEquals(List.of("", "axb"), out);
            out.clear();
            assertEquals(-1, regex.onig_split("xaxb", 0, OnigRegex.ONIG_OPTION_NOTBOL, out));
            assertEquals(List.of("xaxb"), out);
        }
    }

    @Test
    void piecesAreAppendedToWhatTheCollectionHolds() {
        try (OnigRegex regex = OnigRegex.compile(",")) {
            List<String> out = new ArrayList<>(List.of("old"));
            regex.onig_split("a,b", 0, OnigRegex.ONIG_OPTION_NONE, out);
            assertEquals(List.of("old", "a", "b"), out);
        }
    }

    @Test
    void anAddThatReturnsFalseDoesNotStopTheSplit() {
        try (OnigRegex regex = OnigRegex.compile(",")) {
            Set<String> out = new LinkedHashSet<>();
            assertEquals(-1, regex.onig_split("a,a,b,a,c", 0, OnigRegex.ONIG_OPTION_NONE, out));
            assertEquals(List.of("a", "b", "c"), new ArrayList<>(out));
        }
    }

    @Test
    void anUnmodifiableCollectionStopsTheSplitWithItsException() {
        try (OnigRegex regex = OnigRegex.compile(",")) {
            List<String> backing = new ArrayList<>();
            Collection<String> out = Collections.unmodifiableList(backing);
            assertThrows(UnsupportedOperationException.class,
                    () -> regex.onig_split("a,b,c", 0, OnigRegex.ONIG_OPTION_NONE, out));
            assertTrue(backing.isEmpty());
            // the pattern and the engine are fine afterwards
            List<String> again = new ArrayList<>();
            regex.onig_split("a,b,c", 0, OnigRegex.ONIG_OPTION_NONE, again);
            assertEquals(List.of("a", "b", "c"), again);
        }
    }

    /** Accepts {@code accept} pieces, then throws on every call; records every call. */
    private static final class FailingCollection extends AbstractCollection<String> {
        final List<String> calls = new ArrayList<>();
        final RuntimeException failure = new IllegalStateException("collection is full");
        private final int accept;

        FailingCollection(int accept) {
            this.accept = accept;
        }

        @Override
        public boolean add(String piece) {
            calls.add(piece);
            if (calls.size() > accept) {
                throw failure;
            }
            return true;
        }

        @Override
        public Iterator<String> iterator() {
            return calls.iterator();
        }

        @Override
        public int size() {
            return calls.size();
        }
    }

    static Stream<Arguments> throwingAdds() {
        return Stream.of(
                // throws on the third of five pieces: no fourth call, no final piece
                Arguments.of("a,b,c,d,e", 0, 2, List.of("a", "b", "c")),
                // throws at the cut that reaches the limit: the rest must not be appended
                Arguments.of("a,b,c", 1, 0, List.of("a")),
                // throws on the piece before an empty match
                Arguments.of("ab", 0, 1, List.of("", "a")));
    }

    @ParameterizedTest(name = "\"{0}\" limit {1}, accepting {2}")
    @MethodSource("throwingAdds")
    void aThrowingAddEndsTheSplitAtOnce(String subject, int limit, int accept, List<String> calls) {
        try (OnigRegex regex = OnigRegex.compile(subject.contains(",") ? "," : "x*")) {
            FailingCollection out = new FailingCollection(accept);
            IllegalStateException e = assertThrows(IllegalStateException.class,
                    () -> regex.onig_split(subject, limit, OnigRegex.ONIG_OPTION_NONE, out));
            assertSame(out.failure, e);
            assertEquals(calls, out.calls);
        }
    }

    @Test
    void aReleasedPatternRaisesBeforeLookingAtItsArguments() {
        OnigRegex regex = OnigRegex.compile(",");
        regex.onig_free();
        for (String subject : new String[] {null, "a,b"}) {
            List<String> out = new ArrayList<>();
            IllegalStateException e = assertThrows(IllegalStateException.class,
                    () -> regex.onig_split(subject, 0, OnigRegex.ONIG_OPTION_NONE, out));
            assertEquals("handle is invalid", e.getMessage());
            assertTrue(out.isEmpty());
        }
        assertThrows(IllegalStateException.class, () -> regex.onig_split(null, 0, OnigRegex.ONIG_OPTION_NONE, null));
    }

    @Test
    void aNullSubjectOrCollectionReturnsZeroWithoutAnException() {
        try (OnigRegex regex = OnigRegex.compile(",")) {
            List<String> out = new ArrayList<>();
            assertEquals(0, regex.onig_split(null, 0, OnigRegex.ONIG_OPTION_NONE, out));
            assertTrue(out.isEmpty());
            assertEquals(0, regex.onig_split("a,b", 0, OnigRegex.ONIG_OPTION_NONE, null));
            assertEquals(0, regex.onig_split(null, 0, OnigRegex.ONIG_OPTION_NONE, null));
        }
    }

    @Test
    void theConvenienceReturnsTheListOfPieces() {
        try (OnigRegex regex = OnigRegex.compile(",")) {
            assertEquals(List.of("a", "b", "", "c"), regex.split("a,b,,c", 0));
            assertEquals(List.of("a", "b,,c"), regex.split("a,b,,c", 1));
            assertEquals(List.of(), regex.split("", 0));
            assertThrows(NullPointerException.class, () -> regex.split((String) null, 0));
        }
    }

    @Test
    void aMillionPiecesKeepNoLocalReferences() throws Exception {
        int n = 1_000_000;
        ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), LocalRefMain.class.getName(), "split",
                String.valueOf(n)).assertSucceeded();
        assertEquals(List.of("-1"), child.linesStartingWith("result "));
        assertEquals(List.of(String.valueOf(n)), child.linesStartingWith("count "));
        assertEquals(List.of("0"), child.linesStartingWith("wrong "));
    }
}
