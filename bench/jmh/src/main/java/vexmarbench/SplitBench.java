package vexmarbench;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.TearDown;

/** (d) one operation splits the corpus as one line (or its first 1/8), or each of its lines. */
public class SplitBench extends SingleShot {
    @Param({"ws", "punct"})
    public String cut;

    @Param({"eighth", "line", "lines"})
    public String text;

    private Work.Engines engines;
    private String[] texts;

    @Setup
    public void setUp() {
        String[] p = Work.row(Work.SPLIT_PATTERNS, cut);
        texts = Work.splitTexts(Work.lines(scale()), text);
        engines = new Work.Engines(p[1], p[2]);
    }

    @TearDown
    public void tearDown() {
        engines.close();
    }

    @Benchmark
    public long javaCuts() {
        return Work.javaCuts(engines.java, texts);
    }

    @Benchmark
    public long vexmarSplit() {
        return Work.vexmarSplit(engines.vexmar, texts);
    }

    @Benchmark
    public long patternSplit() {
        return Work.patternSplit(engines.java, texts);
    }

    @Benchmark
    public long scanSubstring() {
        return Work.scanSubstring(engines.vexmar, texts);
    }
}
