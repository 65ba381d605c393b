package vexmar;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static vexmar.Fixtures.assertInvalidHandle;
import static vexmar.Fixtures.assertOutOfRange;

import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class CaptureTreeTest extends TrackedResources {
    private static final String GRIN = "\uD83D\uDE00"; // one code point, two chars
    private static final int AT_FIRST = OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_FIRST;
    private static final int AT_LAST = OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_LAST;
    private static final int AT_BOTH = OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_BOTH;

    /** Ruby syntax with the capture-history operator (?@...). */
    private static OnigSyntaxType history;

    @BeforeAll
    static void makeHistorySyntax() {
        history = OnigSyntaxType.RUBY.copy();
        int op2 = history.onig_get_syntax_op2();
        assertEquals(0, op2 & 0x400, "Ruby syntax records no history of its own");
        history.onig_set_syntax_op2(op2 | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
        assertEquals(op2 | 0x400, history.onig_get_syntax_op2());
    }

    @AfterAll
    static void freeHistorySyntax() {
        history.close();
    }

    private OnigRegex historyRegex(String pattern) {
        return keep(OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_NONE, history));
    }

    /** A region after searching all of {@code subject} for {@code pattern} with capture history on. */
    private OnigRegion searched(String pattern, String subject) {
        OnigRegion region = region();
        int r = historyRegex(pattern).onig_search(subject, subject.length(), 0, subject.length(), region, 0);
        assertTrue(r >= 0, "no match: " + r);
        return region;
    }

    /** The node and its descendants as "group:begin-end[children]". */
    private static String describe(OnigCaptureTreeNode node) {
        StringBuilder sb = new StringBuilder();
        sb.append(node.getGroup()).append(':').append(node.getBegin()).append('-').append(node.getEnd());
        assertTrue(node.getAllocated() >= node.getChildCount(), node.toString());
        if (node.getChildCount() > 0) {
            sb.append('[');
            for (int i = 0; i < node.getChildCount(); i++) {
                sb.append(i > 0 ? " " : "").append(describe(node.child(i)));
            }
            sb.append(']');
        }
        return sb.toString();
    }

    // The node after a search or match

    static Stream<Arguments> trees() {
        return Stream.of(
                Arguments.of("(?@a)+", "aaa", "0:0-3[1:0-1 1:1-2 1:2-3]"),
                Arguments.of("(?@(?@a)b)+", "abab", "0:0-4[1:0-2[2:0-1] 1:2-4[2:2-3]]"),
                Arguments.of("x(?@a)+", "..xaa", "0:2-5[1:3-4 1:4-5]"),
                Arguments.of("(?@a)|(?@b)", "b", "0:0-1[2:0-1]"),
                // Begin and end are char indices: each pair is two chars.
                Arguments.of("(?@" + GRIN + ")+", "x" + GRIN + GRIN, "0:1-5[1:1-3 1:3-5]"));
    }

    @ParameterizedTest(name = "/{0}/ on \"{1}\"")
    @MethodSource("trees")
    void searchSetsTheRootOfTheTree(String pattern, String subject, String expected) {
        OnigRegion region = searched(pattern, subject);
        OnigCaptureTreeNode root = region.getNode();
        assertNotNull(root);
        assertEquals(expected, describe(root));
    }

    @Test
    void matchSetsTheRootOfTheTree() {
        OnigRegex regex = historyRegex("(?@a)+");
        OnigRegion region = region();
        assertEquals(2, regex.onig_match("baab", 4, 1, region, 0));
        assertEquals("0:1-3[1:1-2 1:2-3]", describe(region.getNode()));
    }

    @Test
    void everySearchMakesAFreshNode() {
        OnigRegex regex = historyRegex("(?@a)+");
        OnigRegion region = region();
        assertEquals(0, regex.onig_search("aa", 2, 0, 2, region, 0));
        OnigCaptureTreeNode first = region.getNode();
        assertEquals(1, regex.onig_search("baaa", 4, 0, 4, region, 0));
        OnigCaptureTreeNode second = region.getNode();
        assertNotSame(first, second);
        assertEquals("0:1-4[1:1-2 1:2-3 1:3-4]", describe(second));
    }

    @Test
    void childIndexOutsideTheChildrenIsRefused() {
        OnigCaptureTreeNode root = searched("(?@a)+", "aaa").getNode();
        assertEquals(3, root.getChildCount());
        for (int index : new int[] {3, -1, 4, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
            assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class, () -> root.child(index)));
        }
        OnigCaptureTreeNode leaf = root.child(2);
        assertEquals(0, leaf.getChildCount());
        assertOutOfRange(assertThrows(ArrayIndexOutOfBoundsException.class, () -> leaf.child(0)));
    }

    @Test
    void childIndexOutsideTheChildrenReturnsNull() {
        OnigRegion region = searched("(?@a)+", "aa");
        long rootHandle = handleOf(region.getNode());
        DirectCalls.Outcome<Object> outcome = DirectCalls.getChildNode(rootHandle, 2);
        assertOutOfRange(outcome.thrown);
        assertNull(outcome.value);
        DirectCalls.Outcome<Object> child = DirectCalls.getChildNode(rootHandle, 1);
        assertNull(child.thrown);
        assertEquals("1:1-2", describe((OnigCaptureTreeNode) child.value));
    }

    /** The handle a node passes to getChildNode, read the way child(int) reads it. */
    private static long handleOf(OnigCaptureTreeNode node) {
        try {
            java.lang.reflect.Field field = OnigCaptureTreeNode.class.getDeclaredField("handle");
            field.setAccessible(true);
            return field.getLong(node);
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    @Test
    void childOfHandleZeroIsNullWithoutException() {
        assertNull(assertDoesNotThrow(() -> OnigCaptureTreeNode.getChildNode(0, 0)));
        assertNull(assertDoesNotThrow(() -> OnigCaptureTreeNode.getChildNode(0, -1)));
        DirectCalls.Outcome<Object> outcome = DirectCalls.getChildNode(0, 0);
        assertNull(outcome.thrown);
        assertNull(outcome.value);
    }

    @Test
    void syntaxWithoutHistoryLeavesTheNodeNull() {
        OnigRegion region = searched("(?@a)+", "aa");
        assertNotNull(region.getNode());
        OnigRegex plain = keep(OnigRegex.compile("(a)+"));
        assertEquals(0, plain.onig_search("aa", 2, 0, 2, region, 0));
        assertNull(region.getNode());

        assertNotNull(searched("(?@a)+", "aa").getNode());
        OnigRegion other = searched("(?@a)+", "aa");
        assertEquals(2, plain.onig_match("aa", 2, 0, other, 0));
        assertNull(other.getNode());
    }

    static Stream<Arguments> historyOnButNoTree() {
        return Stream.of(
                Arguments.of("search mismatch", "(?@a)+", "bbb", false, -1),
                Arguments.of("match mismatch", "(?@a)+", "bbb", true, -1),
                Arguments.of("search without (?@)", "(a)+", "baa", false, 1),
                Arguments.of("match without (?@)", "b(a)+", "baa", true, 3),
                Arguments.of("empty search without (?@)", "", "", false, 0));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("historyOnButNoTree")
    void noTreeGivesANullNodeAndTheResult(String name, String pattern, String subject, boolean match,
            int expected) {
        OnigRegion region = searched("(?@a)", "a");
        assertNotNull(region.getNode());
        OnigRegex regex = historyRegex(pattern);
        int n = subject.length();
        int result = match ? regex.onig_match(subject, n, 0, region, 0) : regex.onig_search(subject, n, 0, n, region, 0);
        assertEquals(expected, result);
        assertNull(region.getNode());
    }

    // Asking for the tree

    @Test
    void getCaptureTreeGivesAFreshRoot() {
        OnigRegion region = searched("(?@(?@a)b)+", "abab");
        OnigCaptureTreeNode node = region.getNode();
        OnigCaptureTreeNode asked = region.onig_get_capture_tree();
        assertNotSame(node, asked);
        assertEquals(describe(node), describe(asked));
        assertSame(node, region.getNode());
    }

    @Test
    void getCaptureTreeWithoutATreeIsRefused() {
        OnigRegion region = searched("(?@a)+", "aa");
        OnigCaptureTreeNode node = region.getNode();
        // Clearing releases the engine's tree; the node field keeps its object.
        region.onig_region_clear();
        assertSame(node, region.getNode());

        assertInvalidHandle(assertThrows(IllegalStateException.class, region::onig_get_capture_tree));
        DirectCalls.Outcome<Object> outcome = DirectCalls.onigGetCaptureTree(region);
        assertInvalidHandle(outcome.thrown);
        assertNull(outcome.value);
        assertSame(node, region.getNode());

        OnigRegion fresh = region();
        assertInvalidHandle(assertThrows(IllegalStateException.class, fresh::onig_get_capture_tree));
    }

    @Test
    void getCaptureTreeOfAReleasedRegionIsRefused() {
        OnigRegion region = new OnigRegion();
        region.onig_region_free(1);
        DirectCalls.Outcome<Object> outcome = DirectCalls.onigGetCaptureTree(region);
        assertInvalidHandle(outcome.thrown);
        assertNull(outcome.value);
    }

    static Stream<Arguments> regionChanges() {
        return Stream.of(
                Arguments.of("clear", (Consumer<OnigRegion>) OnigRegion::onig_region_clear),
                Arguments.of("resize", (Consumer<OnigRegion>) r -> r.onig_region_resize(12)),
                Arguments.of("copy from", (Consumer<OnigRegion>) r -> {
                    try (OnigRegion target = new OnigRegion()) {
                        r.onig_region_copy(target);
                        assertNull(target.getNode());
                    }
                }),
                Arguments.of("copy into", (Consumer<OnigRegion>) r -> {
                    try (OnigRegion source = new OnigRegion()) {
                        source.onig_region_copy(r);
                    }
                }),
                Arguments.of("free", (Consumer<OnigRegion>) r -> r.onig_region_free(1)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("regionChanges")
    void onlySearchAndMatchChangeTheNode(String name, Consumer<OnigRegion> change) {
        OnigRegion region = searched("(?@a)+", "aa");
        OnigCaptureTreeNode node = region.getNode();
        assertNotNull(node);
        change.accept(region);
        assertSame(node, region.getNode());
    }

    // Walking the tree

    static Stream<Arguments> walks() {
        return Stream.of(
                Arguments.of(AT_FIRST, "(0,0,4,0,1)(1,0,2,1,1)(2,0,1,2,1)(1,2,4,1,1)(2,2,3,2,1)"),
                Arguments.of(AT_LAST, "(2,0,1,2,2)(1,0,2,1,2)(2,2,3,2,2)(1,2,4,1,2)(0,0,4,0,2)"),
                Arguments.of(AT_BOTH, "(0,0,4,0,1)(1,0,2,1,1)(2,0,1,2,1)(2,0,1,2,2)(1,0,2,1,2)"
                        + "(1,2,4,1,1)(2,2,3,2,1)(2,2,3,2,2)(1,2,4,1,2)(0,0,4,0,2)"),
                Arguments.of(0, ""));
    }

    /** Records each visit as "(group,begin,end,level,at)". */
    private static final class Recorder implements OnigRegion.Callback {
        final StringBuilder visits = new StringBuilder();
        int calls;

        @Override
        public int call(int group, int begin, int end, int level, int at) {
            calls++;
            visits.append('(').append(group).append(',').append(begin).append(',').append(end).append(',')
                    .append(level).append(',').append(at).append(')');
            return 0;
        }
    }

    @ParameterizedTest(name = "at {0}")
    @MethodSource("walks")
    void traversalVisitsInOrder(int at, String expected) {
        OnigRegion region = searched("(?@(?@a)b)+", "abab");
        Recorder recorder = new Recorder();
        assertEquals(0, region.onig_capture_tree_traverse(recorder, at));
        assertEquals(expected, recorder.visits.toString());
    }

    @Test
    void traversalReportsCharIndices() {
        OnigRegion region = searched("(?@" + GRIN + ")+", "x" + GRIN + GRIN);
        Recorder recorder = new Recorder();
        assertEquals(0, region.onig_capture_tree_traverse(recorder, AT_FIRST));
        assertEquals("(0,1,5,0,1)(1,1,3,1,1)(1,3,5,1,1)", recorder.visits.toString());
    }

    @Test
    void traversalOfARegionWithoutATreeVisitsNothing() {
        OnigRegion region = region();
        Recorder recorder = new Recorder();
        assertEquals(0, region.onig_capture_tree_traverse(recorder, AT_BOTH));
        assertEquals(0, recorder.calls);
    }

    @Test
    void nonZeroFromTheCallbackStopsTheWalk() {
        OnigRegion region = searched("(?@(?@a)b)+", "abab");
        int[] calls = {0};
        assertEquals(7, region.onig_capture_tree_traverse((g, b, e, l, a) -> ++calls[0] == 1 ? 7 : 0, AT_BOTH));
        assertEquals(1, calls[0]);

        calls[0] = 0;
        assertEquals(-3, region.onig_capture_tree_traverse((g, b, e, l, a) -> ++calls[0] == 3 ? -3 : 0, AT_BOTH));
        assertEquals(3, calls[0]);

        calls[0] = 0;
        assertEquals(Integer.MIN_VALUE,
                region.onig_capture_tree_traverse((g, b, e, l, a) -> ++calls[0] == 5 ? Integer.MIN_VALUE : 0,
                        AT_LAST));
        assertEquals(5, calls[0]);
    }

    @Test
    void nullCallbackIsRefused() {
        OnigRegion region = searched("(?@a)+", "aa");
        assertThrows(NullPointerException.class, () -> region.onig_capture_tree_traverse(null, AT_BOTH));
        // Also where the engine would never call it.
        OnigRegion empty = region();
        assertThrows(NullPointerException.class, () -> empty.onig_capture_tree_traverse(null, AT_BOTH));
        assertThrows(NullPointerException.class, () -> region.onig_capture_tree_traverse(null, 0));
        // The region is intact.
        Recorder recorder = new Recorder();
        assertEquals(0, region.onig_capture_tree_traverse(recorder, AT_FIRST));
        assertEquals(3, recorder.calls);
    }

    private static final class Refusal extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Refusal() {
            super("refused");
        }
    }

    @Test
    void throwingCallbackEndsTheWalkAndItsExceptionReachesTheCaller() {
        OnigRegion region = searched("(?@(?@a)b)+", "abab");
        for (int throwAt : new int[] {1, 4, 10}) {
            Refusal refusal = new Refusal();
            int[] calls = {0};
            OnigRegion.Callback callback = (g, b, e, l, a) -> {
                if (++calls[0] == throwAt) {
                    throw refusal;
                }
                return 0;
            };
            assertSame(refusal, assertThrows(Refusal.class, () -> region.onig_capture_tree_traverse(callback, AT_BOTH)));
            assertEquals(throwAt, calls[0], "callbacks after the exception");

            calls[0] = 0;
            DirectCalls.Outcome<Integer> outcome = DirectCalls.onigCaptureTreeTraverse(region, callback, AT_BOTH);
            assertSame(refusal, outcome.thrown);
            assertNotEquals(0, outcome.value, "the walk must end, not complete");
            assertEquals(throwAt, calls[0]);
        }
        // Nothing is left behind: the next walk runs in full.
        Recorder recorder = new Recorder();
        assertEquals(0, region.onig_capture_tree_traverse(recorder, AT_BOTH));
        assertEquals(10, recorder.calls);
    }

    @Test
    void throwingErrorFromTheCallbackReachesTheCaller() {
        OnigRegion region = searched("(?@a)+", "aaa");
        StackOverflowError error = new StackOverflowError("deep");
        int[] calls = {0};
        assertSame(error, assertThrows(StackOverflowError.class, () -> region.onig_capture_tree_traverse((g, b, e, l, a) -> {
            calls[0]++;
            throw error;
        }, AT_FIRST)));
        assertEquals(1, calls[0]);
    }

    @Test
    void callbackThatClearsItsRegionDoesNotWalkFreedNodes() {
        OnigRegion region = searched("(?@(?@a)b)+", "abababab");
        Recorder original = new Recorder();
        assertEquals(0, region.onig_capture_tree_traverse(original, AT_BOTH));
        StringBuilder visits = new StringBuilder();
        int[] calls = {0};
        try {
            region.onig_capture_tree_traverse((g, b, e, l, a) -> {
                visits.append('(').append(g).append(',').append(b).append(',').append(e).append(',').append(l)
                        .append(',').append(a).append(')');
                if (calls[0]++ == 0) {
                    region.onig_region_clear();
                }
                return 0;
            }, AT_BOTH);
        } catch (RuntimeException refused) {
            // Ending the walk with an exception is one way out.
        }
        // Whatever the walk did after the clear, it visited only nodes of the tree it started on.
        assertTrue(original.visits.toString().startsWith(visits.toString()), visits.toString());
    }

    @Test
    void traversalOfAReleasedRegionIsRefused() {
        OnigRegion region = searched("(?@a)+", "aa");
        region.onig_region_free(1);
        Recorder recorder = new Recorder();
        assertInvalidHandle(assertThrows(IllegalStateException.class,
                () -> region.onig_capture_tree_traverse(recorder, AT_BOTH)));
        DirectCalls.Outcome<Integer> outcome = DirectCalls.onigCaptureTreeTraverse(region, recorder, AT_BOTH);
        assertInvalidHandle(outcome.thrown);
        assertEquals(-1, outcome.value);
        assertEquals(0, recorder.calls);
    }
}
