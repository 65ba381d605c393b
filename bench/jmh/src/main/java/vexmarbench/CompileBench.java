package vexmarbench;

import java.nio.charset.StandardCharsets;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.Warmup;

/**
 * (e) one operation is the loop of compilations and releases (1,000 in the full run) the engine in C
 * also runs. Two such operations are too few to get the compile path through the JIT in a fresh
 * fork, so each warm-up iteration is a batch of 20.
 */
@Warmup(iterations = 2, batchSize = 20)
public class CompileBench extends SingleShot {
    @Param({"email", "uri", "ipv4", "literal", "icase", "alternation", "backref"})
    public String pattern;

    private String source;
    private byte[] utf8;
    private int n;

    @Setup
    public void setUp() {
        source = Work.row(Work.PATTERNS, pattern)[2];
        utf8 = source.getBytes(StandardCharsets.UTF_8);
        n = scale().compileLoops;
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
