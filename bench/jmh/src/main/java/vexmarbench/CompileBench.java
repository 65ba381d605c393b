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
import org.openjdk.jmh.annotations.Warmup;

/** (e) one operation is the loop of compilations and releases (1,000 in the full run) the engine in C also runs. */
@State(Scope.Benchmark)
@BenchmarkMode(Mode.SingleShotTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 2)
@Measurement(iterations = 5)
@Fork(1)
public class CompileBench {
    @Param({"email", "uri", "ipv4", "literal", "icase", "alternation", "backref"})
    public String pattern;

    @Param("full")
    public String mode;

    private String source;
    private byte[] utf8;
    private int n;

    @Setup
    public void setUp() {
        source = Work.row(Work.PATTERNS, pattern)[2];
        utf8 = source.getBytes(StandardCharsets.UTF_8);
        n = Work.Scale.of(mode).compileLoops;
    }

    @Benchmark
    public long compile() {
        return Work.compile(source, n);
    }

    @Benchmark
    public long compileWithTwin() {
        return Work.compileWithTwin(source, n);
    }

    @Benchmark
    public long joni() {
        return Work.joniCompile(utf8, n);
    }

    @Benchmark
    public long javaCompile() {
        return Work.javaCompile(source, n);
    }
}
