package vexmar;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.Test;

/**
 * Faults the fuzzer found, each shrunk to one small case, so that they stay mended. Faults of the
 * engine that reach Java as they are go on being counted by the fuzzer as known faults (the
 * KNOWN_ constants of {@link FuzzDriver}).
 */
class FuzzFindingsTest {
    /** A pattern whose match ends where its search started although its bounds are not equal. */
    private static final String KEEP_IN_LOOK_BEHIND = "(?<=\\Ka)";

    @Test
    void splitEndsWhenAMatchEndsWhereItsSearchStarted() {
        try (OnigRegex regex = OnigRegex.compile(KEEP_IN_LOOK_BEHIND)) {
            List<String> pieces = new ArrayList<>() {
                private static final long serialVersionUID = 1L;

                @Override
                public boolean add(String piece) {
                    if (size() >= 100) {
                        throw new IllegalStateException("onig_split appended 100 pieces of \"ab\"");
                    }
                    return super.add(piece);
                }
            };
            regex.onig_split("ab", 0, OnigRegex.ONIG_OPTION_NONE, pieces);
            assertEquals("ab", String.join("", pieces), () -> pieces.toString());
        }
    }

    @Test
    void splitConvenienceEndsWhenAMatchEndsWhereItsSearchStarted() throws InterruptedException {
        OnigRegex regex = OnigRegex.compile(KEEP_IN_LOOK_BEHIND);
        AtomicReference<List<String>> pieces = new AtomicReference<>();
        Thread thread = new Thread(() -> pieces.set(regex.split("ab", 0)), "split");
        thread.setDaemon(true);
        thread.start();
        thread.join(10_000);
        // A split still running keeps the pattern: it must not be freed under it.
        assertFalse(thread.isAlive(), "split(\"ab\", 0) is still running after 10 s");
        regex.close();
        assertEquals("ab", String.join("", pieces.get()), () -> pieces.get().toString());
    }

    @Test
    void aSyntaxRefusedForItsOptionsStillGivesAMessage() {
        try (OnigSyntaxType syntax = OnigSyntaxType.RUBY.copy()) {
            syntax.onig_set_syntax_options(syntax.onig_get_syntax_options() | OnigRegex.ONIG_OPTION_POSIX_REGION);
            String[] message = new String[1];
            int rc = new OnigRegex().onig_new("a", OnigRegex.ONIG_OPTION_NONE, syntax, message);
            assertTrue(rc < 0, "onig_new " + rc);
            assertNotNull(message[0], "onig_new message");
            String[] deluxeMessage = new String[1];
            rc = new OnigRegex().onig_new_deluxe("a", OnigRegex.ONIG_OPTION_NONE, syntax,
                    OnigRegex.ONIGENC_CASE_FOLD_MIN, deluxeMessage);
            assertTrue(rc < 0, "onig_new_deluxe " + rc);
            assertNotNull(deluxeMessage[0], "onig_new_deluxe message");
            assertFalse(deluxeMessage[0].isEmpty());
        }
    }

    @Test
    void aCompileAnswersZeroOrAnErrorCode() {
        for (String pattern : new String[] {"(?<=a?b{0})", "(?<!a?\\w{0})", "(?<!S{,1}\\P{Greek}{0})"}) {
            String[] message = new String[1];
            OnigRegex regex = new OnigRegex();
            int rc = regex.onig_new(pattern, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY, message);
            regex.close();
            assertTrue(rc <= 0, pattern + ": " + rc + " " + message[0]);
        }
    }

    @Test
    void aCopiedRegionKeepsTheGroupsOfItsCaptureTree() {
        try (OnigSyntaxType syntax = OnigSyntaxType.RUBY.copy()) {
            syntax.onig_set_syntax_op2(
                    syntax.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
            try (OnigRegex regex = OnigRegex.compile("(?@a(?@b))", OnigRegex.ONIG_OPTION_NONE, syntax);
                    OnigRegion source = new OnigRegion(); OnigRegion target = new OnigRegion()) {
                assertEquals(0, regex.onig_search("ab", 2, 0, 2, source, OnigRegex.ONIG_OPTION_NONE));
                source.onig_region_copy(target);
                OnigCaptureTreeNode original = source.onig_get_capture_tree();
                OnigCaptureTreeNode copy = target.onig_get_capture_tree();
                assertEquals(original.getGroup(), copy.getGroup(), "root");
                assertEquals(original.child(0).getGroup(), copy.child(0).getGroup(), "child");
                assertEquals(original.child(0).child(0).getGroup(), copy.child(0).child(0).getGroup(), "grandchild");
            }
        }
    }

    @Test
    void aGroupThatBeginsAfterItEndsCanBeRead() {
        try (OnigRegex regex = OnigRegex.compile("(.?){3}\\B")) {
            for (OnigMatch match : regex.findAll("abc")) {
                assertDoesNotThrow(() -> match.group(1), match::toString);
            }
        }
    }

    @Test
    void searchAndFindAllAgreeOnANestedNegatedClass() {
        try (OnigRegex regex = OnigRegex.compile("[[^\\p{^Han}]]"); OnigRegion region = new OnigRegion()) {
            boolean searchFinds = regex.onig_search("p", 1, 0, 1, region, OnigRegex.ONIG_OPTION_NONE) >= 0;
            assertEquals(searchFinds, !regex.findAll("p").isEmpty());
            assertEquals(searchFinds ? 1 : 0, regex.count("p"));
        }
    }

    /** Child of {@link #aRegionThatCannotGrowStaysUsable}: resizes a region beyond what can be allocated. */
    static final class ResizeMain {
        public static void main(String[] args) {
            OnigRegion region = new OnigRegion();
            region.onig_region_resize(1_000_000_000);
            System.out.println("count " + region.count() + " allocated " + region.allocated());
            try {
                System.out.println("begin(0) " + region.begin(0));
            } catch (ArrayIndexOutOfBoundsException e) {
                System.out.println("begin(0) refused");
            }
            try (OnigRegex regex = OnigRegex.compile("(a)")) {
                System.out.println("search " + regex.onig_search("xa", 2, 0, 2, region, 0));
            }
            region.onig_region_clear();
            region.close();
            System.out.println("survived");
        }
    }

    @Test
    void aRegionThatCannotGrowStaysUsable() throws IOException, InterruptedException {
        // AddressSanitizer cannot start in the small address space the child is given.
        assumeTrue(System.getProperty("vexmar.sanitizer") == null, "not under the sanitizers");
        TestEnvironment.assumeChildProcesses();
        String java = TestEnvironment.javaCommand();
        String command = "ulimit -v 3000000 && exec '" + java + "' -Xmx64m -XX:ReservedCodeCacheSize=32m"
                + " -XX:CompressedClassSpaceSize=64m -XX:-CreateCoredumpOnCrash -XX:ErrorFile=/dev/null"
                + " -Dvexmar.library.path='" + ChildJvm.property("vexmar.library.path") + "' -cp '"
                + ChildJvm.libraryClassPath() + "' '" + ResizeMain.class.getName() + "'";
        Process process = new ProcessBuilder("sh", "-c", command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(process.waitFor(60, TimeUnit.SECONDS));
        assertEquals(0, process.exitValue(), output);
        assertTrue(output.contains("survived"), output);
    }
}
