package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.stream.Collectors;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Ruby syntax warns about "a]" (an unescaped ']', ordinary warning) and "a**" (a redundant nested
 * repeat, verbose warning).
 */
@ExtendWith(EngineSettingsExtension.class)
class WarningsTest {
    private static final String ORDINARY = "a]";
    private static final String VERBOSE = "a**";
    private static final String ORDINARY_TEXT = "regular expression has ']' without escape";
    private static final String VERBOSE_TEXT = "redundant nested repeat operator";

    /** One delivered warning. */
    private record Warning(String message, boolean verbose, Thread thread) {
    }

    private final List<Warning> seen = Collections.synchronizedList(new ArrayList<>());

    private void record(String message, boolean verbose) {
        seen.add(new Warning(message, verbose, Thread.currentThread()));
    }

    @BeforeEach
    void listen() {
        OnigRegex.setWarningListener(this::record);
    }

    private static void compile(String pattern) {
        OnigRegex.compile(pattern).close();
    }

    /** The kinds and texts of what was delivered, in order. */
    private String delivered() {
        synchronized (seen) {
            return seen.stream().map(w -> (w.verbose ? "verbose " : "ordinary ")
                    + (w.message.startsWith(ORDINARY_TEXT) ? "]" : w.message.startsWith(VERBOSE_TEXT) ? "**" : w.message))
                    .collect(Collectors.joining(", "));
        }
    }

    @Test
    void eachKindGoesToItsOwnMethod() {
        compile(ORDINARY);
        compile(VERBOSE);
        compile("plain");
        assertEquals("ordinary ], verbose **", delivered());
        assertTrue(seen.stream().allMatch(w -> w.thread == Thread.currentThread()));
    }

    @Test
    void theOtherOrderToo() {
        compile(VERBOSE);
        compile(ORDINARY);
        assertEquals("verbose **, ordinary ]", delivered());
    }

    @Test
    void aSecondInstallDeliversOnce() {
        assertTrue(OnigRegex.onig_set_warn_func());
        assertTrue(OnigRegex.onig_set_warn_func());
        assertTrue(OnigRegex.onig_set_verb_warn_func());
        assertTrue(OnigRegex.onig_set_verb_warn_func());
        compile(ORDINARY);
        compile(VERBOSE);
        assertEquals("ordinary ], verbose **", delivered());
    }

    @Test
    void clearingOneHookLeavesTheOther() {
        OnigRegex.onig_clear_warn_func();
        compile(ORDINARY);
        compile(VERBOSE);
        assertEquals("verbose **", delivered());
        assertTrue(OnigRegex.onig_set_warn_func());
        compile(ORDINARY);
        assertEquals("verbose **, ordinary ]", delivered());

        OnigRegex.onig_clear_verb_warn_func();
        compile(VERBOSE);
        compile(ORDINARY);
        assertEquals("verbose **, ordinary ], ordinary ]", delivered());
    }

    @Test
    void withoutAListenerWarningsAreDropped() {
        OnigRegex.setWarningListener(null);
        compile(ORDINARY);
        compile(VERBOSE);
        OnigRegex.setWarningListener(this::record);
        compile(ORDINARY);
        assertEquals("ordinary ]", delivered());
    }

    /** Three warnings each: ']' twice, then a redundant repeat; the second pattern then fails to compile. */
    @ParameterizedTest
    @ValueSource(strings = {"a]b]c**", "a]b]c**("})
    void aThrowingListenerEndsTheCompileWithItsException(String pattern) {
        RuntimeException failure = new IllegalStateException("listener refused");
        List<String> calls = Collections.synchronizedList(new ArrayList<>());
        OnigRegex.setWarningListener((message, verbose) -> {
            calls.add(verbose + " " + message);
            throw failure;
        });
        try (OnigRegex regex = new OnigRegex()) {
            String[] message = new String[1];
            RuntimeException e = assertThrows(RuntimeException.class,
                    () -> regex.onig_new(pattern, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY, message));
            assertSame(failure, e);
        }
        assertEquals(1, calls.size(), calls::toString);
        assertTrue(calls.get(0).startsWith("false " + ORDINARY_TEXT), calls::toString);

        // nothing is left behind: the next compile warns as usual
        OnigRegex.setWarningListener(this::record);
        compile("a]b]c**");
        assertEquals("ordinary ], ordinary ], verbose **", delivered());
    }

    @Test
    void aWarningOnAThreadNotAttachedToTheVmIsDelivered() throws InterruptedException {
        TestEnvironment.assumeSharedEngine();
        assertEquals(0, TestNatives.compileOnNativeThread(ORDINARY));
        assertEquals("ordinary ]", delivered());
        Thread thread = seen.get(0).thread;
        assertNotSame(Thread.currentThread(), thread);
        // the delivery attached that thread; it must have detached it again, which ends its Thread
        thread.join(10_000);
        assertFalse(thread.isAlive(), "the native thread is still attached to the VM");
    }

    @Test
    void aThreadAttachedByOtherNativeCodeStaysAttached() {
        TestEnvironment.assumeSharedEngine();
        assertEquals(0, TestNatives.compileOnAttachedNativeThread(ORDINARY), "-9998: the delivery detached it");
        assertEquals("ordinary ]", delivered());
        assertNotSame(Thread.currentThread(), seen.get(0).thread);
    }

    @Test
    void aClearedHookDropsWarningsFromNativeThreadsToo() {
        TestEnvironment.assumeSharedEngine();
        OnigRegex.onig_clear_warn_func();
        assertEquals(0, TestNatives.compileOnNativeThread(ORDINARY));
        assertEquals("", delivered());
    }

    @ParameterizedTest
    @ValueSource(strings = {"ordinary-first", "verbose-first"})
    void theFirstDeliveriesOfAProcessInEitherOrder(String order) throws Exception {
        ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), FirstWarningMain.class.getName(), order)
                .assertSucceeded();
        // the engine was initialised at load: the first compile does not complain about it
        assertEquals(List.of("0"), child.linesStartingWith("plain "));
        List<String> warnings = child.linesStartingWith("warning ");
        assertEquals(2, warnings.size(), warnings::toString);
        String ordinary = "false main " + ORDINARY_TEXT;
        String verbose = "true main " + VERBOSE_TEXT;
        int first = order.equals("ordinary-first") ? 0 : 1;
        assertTrue(warnings.get(first).startsWith(ordinary), warnings::toString);
        assertTrue(warnings.get(1 - first).startsWith(verbose), warnings::toString);
    }

    @Test
    void concurrentFirstDeliveriesAllArrive() throws Exception {
        int threads = 8;
        ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), FirstWarningMain.class.getName(), "concurrent",
                String.valueOf(threads)).assertSucceeded();
        assertEquals(List.of(), child.linesStartingWith("failure "));
        List<String> warnings = child.linesStartingWith("warning ");
        for (int i = 0; i < threads; i++) {
            String thread = " worker-" + i + " ";
            assertEquals(1, warnings.stream().filter(w -> w.startsWith("false" + thread + ORDINARY_TEXT)).count(),
                    warnings::toString);
            assertEquals(1, warnings.stream().filter(w -> w.startsWith("true" + thread + VERBOSE_TEXT)).count(),
                    warnings::toString);
        }
        assertEquals(2 * threads, warnings.size(), warnings::toString);
    }
}
