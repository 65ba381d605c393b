package vexmarbench;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Warmup;

/** (a) and (b): one find-all over the first 1/size of the corpus's lines per operation. */
public class FindAllBench extends PatternText {
    @Param({"1", "2", "4", "8"})
    public int size;

    @Override
    int divisor() {
        return size;
    }

    @Benchmark
    public long findAll() {
        return Work.findAll(engines.vexmar, text);
    }

    @Benchmark
    public long scanUtf16() {
        return Work.scanUtf16(engines.vexmar, text);
    }

    /** Copies the whole text per call, so it runs until the deadline on most cases: few runs. */
    @Benchmark
    @Warmup(iterations = 0)
    @Measurement(iterations = 2)
    public long searchLoop() {
        return Work.searchLoop(engines.vexmar, text, Work.LOOP_DEADLINE_NS, new Measure.Found());
    }

    @Benchmark
    public long joni() {
        return Work.joniFindAll(engines.joni, utf8);
    }

    @Benchmark
    public long javaRegex() {
        return Work.javaFindAll(engines.java, text);
    }
}
