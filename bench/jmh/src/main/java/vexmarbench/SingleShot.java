package vexmarbench;

import java.util.concurrent.TimeUnit;

import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Fork;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.Warmup;

/**
 * What every benchmark of the suite shares. One operation is the whole unit of work the engine in C
 * times on its side (a find-all over the text, a loop of short calls, a loop of compilations), so
 * each is a single shot, 2 warm-up and 5 measured as the runner does for the engine in C; each
 * case runs in a fork of its own.
 */
@State(Scope.Benchmark)
@BenchmarkMode(Mode.SingleShotTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 2)
@Measurement(iterations = 5)
@Fork(1)
public abstract class SingleShot {
    /** "full" or "smoke": the scale of the corpus and of the loops ({@link Work.Scale}). */
    @Param("full")
    public String mode;

    Work.Scale scale() {
        return Work.Scale.of(mode);
    }
}
