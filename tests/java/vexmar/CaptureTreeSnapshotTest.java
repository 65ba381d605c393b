package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A capture-history node owns what it reports: kept past a change to its region (released, cleared,
 * resized, searched again, copied into), it and every node reached from it through child(i) answer
 * what the tree was when the node was made. Each case runs in a child JVM
 * ({@link CaptureTreeSnapshotMain}), since a node that reads freed memory can crash its process.
 */
class CaptureTreeSnapshotTest {
    private static final String AIOOBE = ArrayIndexOutOfBoundsException.class.getName();

    /** Source of the root, change to the region, pattern, subject, root's children, walk as (group,begin,end,level). */
    static Stream<Arguments> cases() {
        String[] changes = {"close", "free0", "clear", "resize", "search", "mismatch", "copy"};
        return Stream.of("node", "tree").flatMap(source -> Stream.of(changes).flatMap(change -> Stream.of(
                Arguments.of(source, change, "(?@(?@a)b)+", "ababab", 3,
                        "(0,0,6,0)(1,0,2,1)(2,0,1,2)(1,2,4,1)(2,2,3,2)(1,4,6,1)(2,4,5,2)"),
                Arguments.of(source, change, "x(?@a)+", "..xaa", 2, "(0,2,5,0)(1,3,4,1)(1,4,5,1)"))));
    }

    @ParameterizedTest(name = "{0} of /{2}/, then {1}")
    @MethodSource("cases")
    void aKeptNodeAnswersWhatTheTreeWasWhenItWasMade(String source, String change, String pattern, String subject,
            int rootChildren, String walk) throws Exception {
        ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), CaptureTreeSnapshotMain.class.getName(), source,
                change, pattern, subject).assertSucceeded();
        assertEquals(List.of(walk), child.linesStartingWith("walk "), child::toString);
        assertEquals(List.of(walk), child.linesStartingWith("kept "), child::toString);
        assertEquals(List.of(rootChildren + " " + AIOOBE, "-1 " + AIOOBE, "0 " + AIOOBE),
                child.linesStartingWith("refused "), child::toString);
        assertEquals(List.of(""), child.linesStartingWith("done"), child::toString);
    }
}
