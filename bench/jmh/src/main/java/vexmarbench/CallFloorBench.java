package vexmarbench;

import java.util.concurrent.TimeUnit;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Fork;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.TearDown;
import org.openjdk.jmh.annotations.Warmup;

import vexmar.OnigRegex;
import vexmar.OnigRegion;
import vexmar.OnigString;

/**
 * A short call's cost above the JNI floor, one call an operation over a pool of 10-char strings:
 * the floor (a native with primitive arguments that does nothing; the call with the String's length
 * and its copy to the stack), the engine in C behind one JNI call (handles as longs: the String
 * copied to the stack, or a text held natively), and vexmar's onig_search on the String and on an
 * OnigString. vexmar's own cost per call is vexmar's time less the engine's behind one call. Not
 * part of vexmar-bench's run; run it alone (bench/README.md, "Short calls above the JNI floor").
 */
@State(Scope.Benchmark)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 3, time = 1)
@Measurement(iterations = 5, time = 1)
@Fork(1)
public class CallFloorBench {
    /** The pattern: a key of Work.SHORT_CASES whose calls search (not match). */
    @Param({"email", "literal"})
    public String shortCase;

    private static final int POOL = 1024;

    private String[] pool;
    private OnigString[] held;
    private long[] texts;
    private OnigRegex regex;
    private OnigRegion region;
    private long cRegex;
    private long cRegion;
    private int k;

    @Setup
    public void setUp() {
        String corpus = Work.prefix(Work.lines(Work.Scale.of("smoke")), 1);
        String pattern = Work.row(Work.SHORT_CASES, shortCase)[2];
        pool = new String[POOL];
        held = new OnigString[POOL];
        texts = new long[POOL];
        for (int i = 0; i < POOL; i++) {
            int start = (int) ((i * 7_919L * 104_729L) % (corpus.length() - 12));
            if (Character.isLowSurrogate(corpus.charAt(start))) {
                start++;
            }
            int end = start + 10;
            if (Character.isHighSurrogate(corpus.charAt(end - 1))) {
                end++;
            }
            pool[i] = corpus.substring(start, end);
            held[i] = new OnigString(pool[i]);
            texts[i] = CEngine.text(pool[i], false);
        }
        regex = OnigRegex.compile(pattern);
        region = new OnigRegion();
        cRegex = CEngine.compileChecked(pattern, OnigRegex.ONIG_OPTION_NONE, false);
        cRegion = CEngine.regionNew();
        // Both engines must find the same matches, or the figures compare different work.
        for (int i = 0; i < POOL; i++) {
            String s = pool[i];
            int want = CEngine.searchString(cRegex, s, cRegion);
            int got = regex.onig_search(s, s.length(), 0, s.length(), region, 0);
            int gotHeld = regex.onig_search(held[i], s.length(), 0, s.length(), region, 0);
            int gotText = CEngine.searchText(cRegex, texts[i], cRegion);
            if (got != want || gotHeld != want || gotText != want) {
                throw new IllegalStateException(shortCase + " in '" + s + "': C " + want + "/" + gotText + ", vexmar "
                        + got + "/" + gotHeld);
            }
        }
    }

    @TearDown
    public void tearDown() {
        for (int i = 0; i < POOL; i++) {
            held[i].close();
            CEngine.freeText(texts[i]);
        }
        CEngine.regionFree(cRegion);
        CEngine.free(cRegex);
        region.close();
        regex.close();
    }

    private int next() {
        int i = k;
        k = (i + 1) & (POOL - 1);
        return i;
    }

    /** The floor: a call with primitive arguments that does nothing. */
    @Benchmark
    public int floorEmpty() {
        return CEngine.jniEmpty(next(), 1);
    }

    /** The floor of a String subject: the call, the String's length and its copy to the stack. */
    @Benchmark
    public int floorString() {
        return CEngine.jniRegion(pool[next()], null, null);
    }

    @Benchmark
    public int cString() {
        return CEngine.searchString(cRegex, pool[next()], cRegion);
    }

    @Benchmark
    public int cNative() {
        return CEngine.searchText(cRegex, texts[next()], cRegion);
    }

    @Benchmark
    public int vexmarString() {
        String s = pool[next()];
        return regex.onig_search(s, s.length(), 0, s.length(), region, 0);
    }

    @Benchmark
    public int vexmarNative() {
        int i = next();
        return regex.onig_search(held[i], pool[i].length(), 0, pool[i].length(), region, 0);
    }
}
