package vexmarbench;

import java.nio.charset.StandardCharsets;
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

/**
 * (a) and (b): one find-all over the first 1/size of the corpus's lines per operation. Each
 * operation is one whole find-all, as the engine in C times it, hence single shots.
 */
@State(Scope.Benchmark)
@BenchmarkMode(Mode.SingleShotTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 2)
@Measurement(iterations = 5)
@Fork(1)
public class FindAllBench {
    @Param({"email", "uri", "ipv4", "literal", "icase", "alternation", "backref"})
    public String pattern;

    @Param({"1", "2", "4", "8"})
    public int size;

    @Param("full")
    public String mode;

    private Work.Engines engines;
    private String text;
    private byte[] utf8;

    @Setup
    public void setUp() {
        String[] p = Work.row(Work.PATTERNS, pattern);
        text = Work.prefix(Work.lines(Work.Scale.of(mode)), size);
        utf8 = text.getBytes(StandardCharsets.UTF_8);
        engines = new Work.Engines(p[1], p[2]);
    }

    @TearDown
    public void tearDown() {
        engines.close();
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
