package vexmar;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.MappedByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * Child JVM for RewrittenBytesTest: one thread keeps rewriting the last byte of a subject between
 * {@code a} and {@code 0xE0}, a three-byte lead that the end cuts short, while this thread searches
 * the subject with patterns whose engine ops read a lead's whole length (case folding, word
 * boundaries, classes), into a region or straight into an array of bounds. The subjects end where
 * their memory ends: the first 64 KB (a whole number of pages on every platform) of a mapping of
 * 128 KB whose file is then cut to 64 KB, so that a read past the subject raises SIGBUS, and a
 * direct buffer. Every answer must be the one of the subject of only {@code a}s or
 * ONIGERR_INVALID_WIDE_CHAR_VALUE; a read past the end crashes the JVM or, under
 * AddressSanitizer, is reported. An OnigBytes made from the changing bytes is made from one state
 * of them or refused. Prints "kind searches N refused R" per holder and exits 0, or prints what
 * was wrong and exits 1.
 */
public final class RewrittenBytesMain {
    private static final int SIZE = 64 * 1024;
    private static final byte LEAD = (byte) 0xE0;

    /** A pattern and its answers on the subject of only {@code a}s: search start, count. */
    private record Case(String pattern, int start, int count) {
    }

    private static final List<Case> CASES = List.of(
            new Case("(?i)(a)\\1[^a]", -1, 0),
            new Case("[^a]\\b", -1, 0),
            new Case("\\w\\b", SIZE - 1, 1),
            new Case("\\W\\b", -1, 0),
            new Case("[^a]+", -1, 0),
            new Case("(?i)a\\z", SIZE - 1, 1));

    private RewrittenBytesMain() {
    }

    public static void main(String[] args) throws Exception {
        long millis = Long.parseLong(args[0]);
        Path file = Files.createTempFile("vexmar-rewritten", ".bin");
        try {
            byte[] as = new byte[SIZE];
            Arrays.fill(as, (byte) 'a');
            try (FileChannel channel = FileChannel.open(file, StandardOpenOption.READ, StandardOpenOption.WRITE)) {
                MappedByteBuffer mapped = channel.map(FileChannel.MapMode.READ_WRITE, 0, 2 * SIZE);
                mapped.put(as);
                channel.truncate(SIZE);
                boolean ok = run("mapped", mapped.flip(), millis);
                ByteBuffer direct = ByteBuffer.allocateDirect(SIZE).put(as).flip();
                ok &= run("direct", direct, millis);
                ok &= run("heap", ByteBuffer.wrap(as.clone()), millis / 2);
                System.exit(ok ? 0 : 1);
            }
        } finally {
            Files.deleteIfExists(file);
        }
    }

    private static boolean run(String kind, ByteBuffer subject, long millis) throws InterruptedException, IOException {
        AtomicBoolean stop = new AtomicBoolean();
        ByteBuffer writes = subject.duplicate();
        Thread writer = new Thread(() -> {
            // One store a turn, and a volatile read between two: the compiler may drop neither.
            for (int turn = 0; !stop.get(); turn++) {
                writes.put(SIZE - 1, (turn & 1) == 0 ? LEAD : (byte) 'a');
            }
        });
        writer.start();
        long searches = 0;
        long refused = 0;
        String wrong = null;
        try {
            OnigRegex[] regexes = new OnigRegex[CASES.size()];
            for (int i = 0; i < regexes.length; i++) {
                regexes[i] = OnigRegex.compile(CASES.get(i).pattern());
            }
            try (OnigRegion region = new OnigRegion()) {
                long deadline = System.nanoTime() + millis * 1_000_000;
                byte[] array = subject.hasArray() ? subject.array() : null;
                for (int round = 0; System.nanoTime() < deadline && wrong == null; round++) {
                    int i = round % regexes.length;
                    Case c = CASES.get(i);
                    OnigRegex regex = regexes[i];
                    int r;
                    switch (round / regexes.length % 6) {
                        case 0 -> {
                            r = array != null ? regex.onig_search(array, SIZE, 0, SIZE, region, 0)
                                    : regex.onig_search(subject, SIZE, 0, SIZE, region, 0);
                            if (r == c.start() && (r < 0 || region.end(0) == SIZE && region.begin(0) == r)) {
                                searches++;
                            } else if (r == OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
                                refused++;
                            } else {
                                wrong = c.pattern() + ": search gave " + r + (r >= 0 ? " [" + region.begin(0) + ", "
                                        + region.end(0) + ")" : "") + ", want " + c.start() + " or -400";
                            }
                        }
                        case 1 -> {
                            // Backward from the end: the engine steps back over the last character.
                            r = regex.onig_search(subject, SIZE, SIZE, 0, region, 0);
                            if (r == c.start() || r == OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
                                searches++;
                            } else {
                                wrong = c.pattern() + ": backward search gave " + r + ", want " + c.start()
                                        + " or -400";
                            }
                        }
                        case 2 -> {
                            try {
                                int n = array != null ? regex.count(array) : regex.count(subject);
                                if (n != c.count()) {
                                    wrong = c.pattern() + ": count gave " + n + ", want " + c.count();
                                }
                                searches++;
                            } catch (OnigException e) {
                                if (e.getCode() != OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
                                    wrong = c.pattern() + ": count raised " + e;
                                }
                                refused++;
                            }
                        }
                        case 3 -> {
                            try {
                                List<OnigByteMatch> all = regex.findAll(subject);
                                if (all.size() != c.count() || c.count() > 0 && all.get(0).end() != SIZE) {
                                    wrong = c.pattern() + ": findAll gave " + all + ", want " + c.count() + " ending at "
                                            + SIZE;
                                }
                                searches++;
                            } catch (OnigException e) {
                                if (e.getCode() != OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
                                    wrong = c.pattern() + ": findAll raised " + e;
                                }
                                refused++;
                            }
                        }
                        case 4 -> {
                            // Every group's bounds in the one call: of the checked copy as well.
                            int[] bounds = new int[4];
                            r = array != null ? regex.searchBounds(array, SIZE, 0, SIZE, bounds, 0)
                                    : regex.searchBounds(subject, SIZE, 0, SIZE, bounds, 0);
                            if (r == c.start() && (r < 0 || bounds[1] == SIZE && bounds[0] == r)) {
                                searches++;
                            } else if (r == OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
                                refused++;
                            } else {
                                wrong = c.pattern() + ": searchBounds gave " + r + " " + Arrays.toString(bounds)
                                        + ", want " + c.start() + " or -400";
                            }
                        }
                        default -> {
                            // An OnigBytes made from the bytes as they change: made from one state.
                            try (OnigBytes held = new OnigBytes(subject)) {
                                r = regex.onig_search(held, SIZE, 0, SIZE, region, 0);
                                if (r != c.start()) {
                                    wrong = c.pattern() + ": search of an OnigBytes gave " + r + ", want "
                                            + c.start();
                                }
                                searches++;
                            } catch (OnigException e) {
                                if (e.getCode() != OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
                                    wrong = c.pattern() + ": new OnigBytes raised " + e;
                                }
                                refused++;
                            }
                        }
                    }
                }
            } finally {
                for (OnigRegex regex : regexes) {
                    if (regex != null) {
                        regex.close();
                    }
                }
            }
        } finally {
            stop.set(true);
            writer.join();
        }
        System.out.println(kind + " searches " + searches + " refused " + refused);
        if (wrong != null) {
            System.out.println(kind + " wrong: " + wrong);
            return false;
        }
        return true;
    }
}
