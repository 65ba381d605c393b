package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.Function;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * OnigBytes, UTF-8 text copied and checked once: the same answers as the byte[] it was made from,
 * ill-formed bytes refused when it is made, windows of arrays and buffers, per-call limits on every
 * byte subject, and closing while other threads search it.
 */
class OnigBytesTest {
    private static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    @ParameterizedTest(name = "{0} in {1}")
    @MethodSource("vexmar.ByteSubjectTest#cases")
    void answersAreThoseOfTheBytesItWasMadeFrom(String pattern, String text) {
        byte[] bytes = utf8(text);
        byte[] framed = new byte[bytes.length + 5];
        framed[0] = (byte) 0xFF;
        framed[1] = 'x';
        System.arraycopy(bytes, 0, framed, 2, bytes.length);
        framed[bytes.length + 2] = (byte) 0x80;
        try (OnigRegex regex = OnigRegex.compile(pattern); OnigRegion region = new OnigRegion();
                OnigRegion want = new OnigRegion()) {
            String expected = ByteSubjectTest.describe(regex.findAll(bytes));
            for (Function<byte[], ByteBuffer> kind : ByteSubjectTest.buffers()) {
                ByteBuffer buffer = kind.apply(bytes);
                int position = buffer.position();
                try (OnigBytes held = new OnigBytes(buffer)) {
                    assertEquals(position, buffer.position(), "the position is left alone");
                    assertEquals(expected, ByteSubjectTest.describe(regex.findAll(held)), "from " + buffer);
                }
            }
            // A window of an array whose bytes around it are ill-formed: only the window is read.
            try (OnigBytes held = new OnigBytes(framed, 2, bytes.length)) {
                assertEquals(bytes.length, held.length());
                assertArrayEquals(bytes, held.toByteArray());
                assertEquals(expected, ByteSubjectTest.describe(regex.findAll(held)));
                assertEquals(regex.count(bytes), regex.count(held));
                for (OnigByteMatch m : regex.findAll(held)) {
                    assertEquals(new String(bytes, m.start(), m.end() - m.start(), StandardCharsets.UTF_8), m.group());
                }
                for (int at = 0; at <= bytes.length; at++) {
                    int r = regex.onig_search(bytes, bytes.length, at, bytes.length, want, 0);
                    assertEquals(r, regex.onig_search(held, bytes.length, at, bytes.length, region, 0), "from " + at);
                    if (r >= 0) {
                        assertEquals(want.end(0), region.end(0));
                    }
                    assertEquals(regex.onig_search(bytes, bytes.length, at, 0, null, 0),
                            regex.onig_search(held, bytes.length, at, 0, null, 0), "backward from " + at);
                    assertEquals(regex.onig_match(bytes, bytes.length, at, null, 0),
                            regex.onig_match(held, bytes.length, at, region, 0), "match at " + at);
                }
            }
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("vexmar.ByteSubjectTest#illFormed")
    void illFormedBytesAreRefusedWhenMade(String name, byte[] bytes) {
        OnigException e = assertThrows(OnigException.class, () -> new OnigBytes(bytes));
        assertEquals(OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE, e.getCode());
        ByteBuffer direct = ByteBuffer.allocateDirect(bytes.length).put(bytes).flip();
        assertEquals(OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE,
                assertThrows(OnigException.class, () -> new OnigBytes(direct)).getCode());
    }

    @Test
    void windowsAndOffsetsAreChecked() {
        byte[] bytes = utf8("a\u00e9b");
        // A window that cuts a character is ill-formed; one that leaves it out is not.
        assertThrows(OnigException.class, () -> new OnigBytes(bytes, 0, 2));
        assertThrows(OnigException.class, () -> new OnigBytes(bytes, 2, 2));
        try (OnigBytes tail = new OnigBytes(bytes, 3, 1); OnigBytes empty = new OnigBytes(new byte[0]);
                OnigRegex regex = OnigRegex.compile("b|$")) {
            assertArrayEquals(new byte[] {'b'}, tail.toByteArray());
            assertEquals(0, regex.onig_search(tail, 1, 0, 1, null, 0));
            assertEquals(0, empty.length());
            assertEquals(1, regex.count(empty));
            assertEquals(0, regex.onig_match(empty, 0, 0, null, 0));
            assertThrows(IndexOutOfBoundsException.class, () -> regex.onig_search(tail, 2, 0, 1, null, 0));
            assertThrows(IndexOutOfBoundsException.class, () -> regex.onig_search(tail, 1, 2, 1, null, 0));
            assertThrows(IndexOutOfBoundsException.class, () -> regex.onig_search(tail, 1, 0, -1, null, 0));
            assertThrows(IndexOutOfBoundsException.class, () -> regex.onig_match(tail, -1, 0, null, 0));
            assertThrows(IndexOutOfBoundsException.class, () -> regex.onig_match(tail, 1, 2, null, 0));
        }
        assertThrows(IndexOutOfBoundsException.class, () -> new OnigBytes(bytes, 2, 3));
        assertThrows(IndexOutOfBoundsException.class, () -> new OnigBytes(bytes, -1, 1));
        assertThrows(IndexOutOfBoundsException.class, () -> new OnigBytes(bytes, 1, Integer.MAX_VALUE));
        assertThrows(NullPointerException.class, () -> new OnigBytes((byte[]) null));
        assertThrows(NullPointerException.class, () -> new OnigBytes((ByteBuffer) null));
        try (OnigRegex regex = OnigRegex.compile("a")) {
            assertThrows(NullPointerException.class, () -> regex.findAll((OnigBytes) null));
            assertThrows(NullPointerException.class, () -> regex.onig_search((OnigBytes) null, 0, 0, 0, null, 0));
        }
    }

    @Test
    void perCallLimitsHoldOnEveryByteSubject() {
        // Each start retries the run of [ab] before it fails at the \u00e9: quadratic in the run.
        byte[] bytes = utf8("ab".repeat(300) + "\u00e9ab");
        int n = bytes.length;
        OnigMatchParam tightSearch = OnigMatchParam.retryLimits(10_000_000L, 1_000L);
        OnigMatchParam tightMatch = OnigMatchParam.retryLimits(100L, 0L);
        OnigMatchParam generous = OnigMatchParam.retryLimits(10_000_000L, 10_000_000L);
        ByteBuffer direct = ByteBuffer.allocateDirect(n).put(bytes).flip();
        int searchOver = OnigRegex.ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER;
        int matchOver = OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER;
        try (OnigRegex regex = OnigRegex.compile("[ab]+$"); OnigBytes held = new OnigBytes(bytes)) {
            assertEquals(searchOver, regex.onig_search(bytes, n, 0, n, null, 0, tightSearch));
            assertEquals(searchOver, regex.onig_search(direct, n, 0, n, null, 0, tightSearch));
            assertEquals(searchOver, regex.onig_search(held, n, 0, n, null, 0, tightSearch));
            assertEquals(matchOver, regex.onig_match(bytes, n, 0, null, 0, tightMatch));
            assertEquals(matchOver, regex.onig_match(direct, n, 0, null, 0, tightMatch));
            assertEquals(matchOver, regex.onig_match(held, n, 0, null, 0, tightMatch));
            assertEquals(searchOver,
                    assertThrows(OnigException.class, () -> regex.findAll(bytes, tightSearch)).getCode());
            assertEquals(searchOver,
                    assertThrows(OnigException.class, () -> regex.findAll(direct, tightSearch)).getCode());
            assertEquals(searchOver,
                    assertThrows(OnigException.class, () -> regex.findAll(held, tightSearch)).getCode());
            assertEquals(searchOver,
                    assertThrows(OnigException.class, () -> regex.count(bytes, tightSearch)).getCode());
            assertEquals(searchOver,
                    assertThrows(OnigException.class, () -> regex.count(direct, tightSearch)).getCode());
            assertEquals(searchOver, assertThrows(OnigException.class, () -> regex.count(held, tightSearch)).getCode());
            // The same calls under limits that let them finish.
            for (ByteBuffer buffer : List.of(direct, ByteBuffer.wrap(bytes))) {
                assertEquals(n - 2, regex.onig_search(buffer, n, 0, n, null, 0, generous));
                assertEquals(-1, regex.onig_match(buffer, n, 0, null, 0, generous));
                assertEquals(1, regex.count(buffer, generous));
                assertEquals(n - 2, regex.findAll(buffer, generous).get(0).start());
            }
            assertEquals(n - 2, regex.onig_search(bytes, n, 0, n, null, 0, generous));
            assertEquals(n - 2, regex.onig_search(held, n, 0, n, null, 0, generous));
            assertEquals(-1, regex.onig_match(bytes, n, 0, null, 0, generous));
            assertEquals(-1, regex.onig_match(held, n, 0, null, 0, generous));
            assertEquals(1, regex.count(bytes, generous));
            assertEquals(1, regex.count(held, generous));
            assertEquals(n - 2, regex.findAll(bytes, generous).get(0).start());
            assertEquals(n - 2, regex.findAll(held, generous).get(0).start());
        }
    }

    @Test
    void aClosedOneIsRefusedAndItsMatchesTooButTheyKeepTheirBounds() {
        OnigBytes held = new OnigBytes(utf8("x\u00e9y"));
        try (OnigRegex regex = OnigRegex.compile("\u00e9")) {
            List<OnigByteMatch> found = regex.findAll(held);
            assertEquals("\u00e9", found.get(0).group());
            held.close();
            assertFalse(held.isValid());
            held.close();
            assertEquals(1, found.get(0).start());
            assertEquals(3, found.get(0).end());
            assertThrows(IllegalStateException.class, () -> found.get(0).group());
            assertThrows(IllegalStateException.class, held::toByteArray);
            assertThrows(IllegalStateException.class, () -> regex.findAll(held));
            assertThrows(IllegalStateException.class, () -> regex.count(held));
            assertThrows(IllegalStateException.class, () -> regex.onig_search(held, 4, 0, 4, null, 0));
            assertThrows(IllegalStateException.class, () -> regex.onig_match(held, 4, 1, null, 0));
        }
    }

    @Test
    void itsMemoryIsCountedAndFreedByCloseOrByTheCleaner() throws Exception {
        byte[] bytes = "a".repeat(1 << 20).getBytes(StandardCharsets.US_ASCII);
        long before = OnigHandle.heldNativeBytes();
        OnigBytes held = new OnigBytes(bytes);
        assertTrue(OnigHandle.heldNativeBytes() - before >= 1 << 19, "counted while held");
        held.close();
        assertTrue(OnigHandle.heldNativeBytes() - before < 1 << 19, "freed by close");
        before = OnigHandle.heldNativeBytes();
        assertEquals(1 << 20, new OnigBytes(bytes).length());
        for (int i = 0; i < 200 && OnigHandle.heldNativeBytes() - before >= 1 << 19; i++) {
            System.gc();
            Thread.sleep(10);
        }
        assertTrue(OnigHandle.heldNativeBytes() - before < 1 << 19, "a dropped one freed by its cleaner");
    }

    /**
     * Threads search one OnigBytes while another closes it: each call gives the answer of the text
     * or, once it is closed, IllegalStateException; a search under way finishes on memory the close
     * has not freed yet.
     */
    @Test
    void threadsShareOneAndACloseMidUseIsRefusedCleanly() throws Exception {
        byte[] bytes = utf8("caf\u00e9 ".repeat(20_000) + "z\u00e9");
        int n = bytes.length;
        long answers = 0;
        try (OnigRegex regex = OnigRegex.compile("(?i)Z\u00c9")) {
            for (int round = 0; round < 20; round++) {
                OnigBytes held = new OnigBytes(bytes);
                AtomicLong answered = new AtomicLong();
                AtomicLong refused = new AtomicLong();
                AtomicReference<Throwable> wrong = new AtomicReference<>();
                CountDownLatch started = new CountDownLatch(5);
                Thread[] threads = new Thread[5];
                for (int t = 0; t < threads.length; t++) {
                    int kind = t;
                    threads[t] = new Thread(() -> {
                        started.countDown();
                        try (OnigRegion region = new OnigRegion()) {
                            while (true) {
                                int r = switch (kind) {
                                    case 0 -> regex.onig_search(held, n, 0, n, region, 0);
                                    case 1 -> regex.findAll(held).get(0).start();
                                    case 2 -> regex.onig_search(held, n, n, 0, null, 0);
                                    case 3 -> regex.searchBounds(held, n, 0, n, new int[2], 0);
                                    default -> regex.count(held) == 1 ? n - 3 : -2;
                                };
                                if (r != n - 3) {
                                    throw new AssertionError("answer " + r + ", want " + (n - 3));
                                }
                                answered.incrementAndGet();
                            }
                        } catch (IllegalStateException e) {
                            refused.incrementAndGet();
                        } catch (Throwable e) {
                            wrong.set(e);
                        }
                    });
                    threads[t].start();
                }
                started.await();
                Thread.sleep(round % 3);
                held.close();
                for (Thread thread : threads) {
                    thread.join(60_000);
                    assertFalse(thread.isAlive());
                }
                if (wrong.get() != null) {
                    fail(wrong.get());
                }
                assertEquals(threads.length, refused.get(), "every thread ends refused");
                answers += answered.get();
            }
        }
        assertTrue(answers > 0, "some searches ran before the close");
    }
}
