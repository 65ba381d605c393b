package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The engine's parser and compiler recurse once per nesting level; the library's parse depth limit
 * must turn any nesting a 256 KB Java thread stack cannot hold into ONIGERR_PARSE_DEPTH_LIMIT_OVER.
 */
class ParseDepthTest {
    private static final int SMALL_STACK = 256 * 1024;
    private static final int MODERATE = 40;
    private static final int HUGE = 100_000;

    /** Patterns pre^n + mid + post^n. */
    static Stream<Arguments> nestings() {
        return Stream.of(
                arguments("groups", "(", "a", ")"),
                arguments("non-capturing groups", "(?:", "a", ")"),
                arguments("classes", "[", "a", "]"),
                arguments("look-behinds", "(?<=", "a", ")"),
                arguments("negative look-behinds", "(?<!", "a", ")"),
                arguments("look-aheads", "(?=", "a", ")"),
                arguments("atomic groups", "(?>", "a", ")"),
                arguments("option groups", "(?i:", "a", ")"),
                arguments("interval repeats", "(?:", "a{1,2}", "){1,2}"),
                arguments("repeated repeats", "", "a", "*"),
                arguments("repeated groups", "(", "a*", ")*"),
                arguments("alternations", "(?:a|", "a", ")"),
                // Each level of an absent group costs the compiler several times the stack of a group.
                arguments("absent groups", "(?~", "a", ")"));
    }

    private static String nested(String pre, String mid, String post, int levels) {
        return pre.repeat(levels) + mid + post.repeat(levels);
    }

    private static <T> T onSmallStack(Callable<T> task) throws InterruptedException {
        AtomicReference<T> result = new AtomicReference<>();
        AtomicReference<Throwable> failure = new AtomicReference<>();
        Thread thread = new Thread(null, () -> {
            try {
                result.set(task.call());
            } catch (Throwable t) {
                failure.set(t);
            }
        }, "small", SMALL_STACK);
        thread.start();
        thread.join();
        if (failure.get() != null) {
            throw new AssertionError(failure.get());
        }
        return result.get();
    }

    /** {result of onig_new, result of onig_new_deluxe}, with the message of the first. */
    private static List<Object> compileBoth(String pattern) {
        String[] message = new String[1];
        OnigRegex plain = new OnigRegex();
        int viaNew = plain.onig_new(pattern, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY, message);
        plain.close();
        OnigRegex deluxe = new OnigRegex();
        int viaDeluxe = deluxe.onig_new_deluxe(pattern, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY,
                OnigRegex.ONIGENC_CASE_FOLD_MIN, null);
        deluxe.close();
        return List.of(viaNew, viaDeluxe, String.valueOf(message[0]));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("nestings")
    void hugeNestingFailsWithTheDepthError(String name, String pre, String mid, String post) throws Exception {
        String pattern = nested(pre, mid, post, HUGE);
        List<Object> results = onSmallStack(() -> compileBoth(pattern));
        assertEquals(List.of(OnigRegex.ONIGERR_PARSE_DEPTH_LIMIT_OVER, OnigRegex.ONIGERR_PARSE_DEPTH_LIMIT_OVER,
                "parse depth limit over"), results);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("nestings")
    void moderateNestingStillCompiles(String name, String pre, String mid, String post) throws Exception {
        String pattern = nested(pre, mid, post, MODERATE);
        List<Object> results = onSmallStack(() -> compileBoth(pattern));
        assertEquals(List.of(OnigRegex.ONIG_NORMAL, OnigRegex.ONIG_NORMAL, "null"), results);
    }

    /**
     * Every depth the engine accepts must fit the small stack, up to the first refusal; a crash here
     * would kill the test VM, so the levels are climbed in a child VM.
     */
    @ParameterizedTest(name = "{0}")
    @MethodSource("nestings")
    void everyAcceptedDepthFitsASmallStack(String name, String pre, String mid, String post) throws Exception {
        ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), NestingMain.class.getName(), pre, mid, post);
        String shape = pre + "^n " + mid + " " + post + "^n";
        assertEquals(0, child.exitCode, () -> shape + " crashed after \"" + lastOk(child.lines) + "\", exit code "
                + child.exitCode);
        List<String> refused = child.linesStartingWith("refused ");
        assertEquals(1, refused.size(), child.lines::toString);
        assertTrue(refused.get(0).endsWith(" code " + OnigRegex.ONIGERR_PARSE_DEPTH_LIMIT_OVER), child.lines::toString);
        int levels = Integer.parseInt(refused.get(0).split(" ")[0]);
        assertTrue(levels > MODERATE, () -> shape + " is refused at " + levels + " levels");
    }

    private static String lastOk(List<String> lines) {
        return lines.stream().filter(l -> l.startsWith("ok ")).reduce((a, b) -> b).orElse("none");
    }
}
