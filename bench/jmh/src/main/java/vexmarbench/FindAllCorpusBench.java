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

/** (a) only: the peers of a find-all measured on the whole corpus and not for the scaling of (b). */
@State(Scope.Benchmark)
@BenchmarkMode(Mode.SingleShotTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 2)
@Measurement(iterations = 5)
@Fork(1)
public class FindAllCorpusBench {
    @Param({"email", "uri", "ipv4", "literal", "icase", "alternation", "backref"})
    public String pattern;

    @Param("full")
    public String mode;

    private Work.Engines engines;
    private String text;
    private byte[] utf8;

    @Setup
    public void setUp() {
        String[] p = Work.row(Work.PATTERNS, pattern);
        text = Work.prefix(Work.lines(Work.Scale.of(mode)), 1);
        utf8 = text.getBytes(StandardCharsets.UTF_8);
        engines = new Work.Engines(p[1], p[2]);
    }

    @TearDown
    public void tearDown() {
        engines.close();
    }

    @Benchmark
    public long count() {
        return Work.count(engines.vexmar, text);
    }

    @Benchmark
    public long scanUtf8() {
        return Work.scanUtf8(engines.vexmar, text);
    }

    @Benchmark
    public long joniAscii() {
        return Work.joniFindAll(engines.joniAscii, utf8);
    }
}
