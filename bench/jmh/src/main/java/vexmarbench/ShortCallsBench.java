package vexmarbench;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.TearDown;

import vexmar.OnigRegion;

/**
 * (c) one operation is the whole loop of short calls (1,000,000 in the full run) over the pool of
 * short strings, the loop the engine in C runs and times, so the two divide alike.
 */
public class ShortCallsBench extends SingleShot {
    @Param({"email", "literal", "word"})
    public String shortCase;

    private Work.Engines engines;
    private OnigRegion region;
    private String[] pool;
    private byte[][] poolUtf8;
    private int calls;
    private boolean match;

    @Setup
    public void setUp() {
        Work.Scale scale = scale();
        String[] c = Work.row(Work.SHORT_CASES, shortCase);
        pool = Work.shortStrings(Work.prefix(Work.lines(scale), 1), scale.shortPool);
        poolUtf8 = Work.utf8(pool);
        calls = scale.shortCalls;
        match = c[3].equals("match");
        engines = new Work.Engines(c[1], c[2]);
        region = new OnigRegion();
    }

    @TearDown
    public void tearDown() {
        region.close();
        engines.close();
    }

    @Benchmark
    public long vexmar() {
        return Work.shortVexmar(engines.vexmar, region, pool, calls, match);
    }

    @Benchmark
    public long joni() {
        return Work.shortJoni(engines.joni, poolUtf8, calls, match);
    }

    @Benchmark
    public long javaRegex() {
        return Work.shortJava(engines.java, pool, calls, match);
    }
}
