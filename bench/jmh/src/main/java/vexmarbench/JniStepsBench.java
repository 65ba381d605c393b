package vexmarbench;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.TearDown;

import vexmar.OnigRegex;
import vexmar.OnigRegion;

/**
 * (c2) the JNI steps of one short call, each alone in a loop of as many calls as (c) makes, over the
 * same strings (native side: libvexmarbench, loaded through -Dvexmarbench.library).
 */
public class JniStepsBench extends SingleShot {
    private String[] pool;
    private int calls;
    private OnigRegex regex;
    private OnigRegion region;
    private final char[] buffer = new char[256];

    @Setup
    public void setUp() {
        Work.Scale scale = scale();
        pool = Work.shortStrings(Work.prefix(Work.lines(scale), 1), scale.shortPool);
        calls = scale.shortCalls;
        regex = OnigRegex.compile("x");
        region = new OnigRegion();
    }

    @TearDown
    public void tearDown() {
        region.close();
        regex.close();
    }

    private long step(int step) {
        return Work.jniStep(step, pool, calls, regex, region, buffer);
    }

    @Benchmark
    public long nothing() {
        return step(0);
    }

    @Benchmark
    public long length() {
        return step(1);
    }

    @Benchmark
    public long chars() {
        return step(2);
    }

    @Benchmark
    public long critical() {
        return step(3);
    }

    @Benchmark
    public long region() {
        return step(4);
    }

    @Benchmark
    public long handles() {
        return step(5);
    }

    @Benchmark
    public long arrayCritical() {
        return step(6);
    }
}
