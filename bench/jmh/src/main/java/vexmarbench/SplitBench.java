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

/** (d) one operation splits the corpus as one line (or its first 1/8), or each of its lines. */
@State(Scope.Benchmark)
@BenchmarkMode(Mode.SingleShotTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 2)
@Measurement(iterations = 5)
@Fork(1)
public class SplitBench {
    @Param({"ws", "punct"})
    public String cut;

    @Param({"eighth", "line", "lines"})
    public String text;

    @Param("full")
    public String mode;

    private Work.Engines engines;
    private String[] texts;

    @Setup
    public void setUp() {
        String[] p = Work.row(Work.SPLIT_PATTERNS, cut);
        texts = Work.splitTexts(Work.lines(Work.Scale.of(mode)), text);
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
