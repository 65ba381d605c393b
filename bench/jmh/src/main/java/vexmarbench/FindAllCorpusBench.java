package vexmarbench;

import java.nio.ByteBuffer;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.TearDown;
import vexmar.OnigString;

/** (a) only: the peers of a find-all measured on the whole corpus and not for the scaling of (b). */
public class FindAllCorpusBench extends PatternText {
    ByteBuffer direct;
    OnigString cached;

    @Override
    int divisor() {
        return 1;
    }

    @Override
    void prepared() {
        direct = Work.direct(utf8);
        cached = new OnigString(text);
    }

    @TearDown
    public void tearDownSubjects() {
        cached.close();
    }

    @Benchmark
    public long bytesDirect() {
        return Work.findAllBytes(engines.vexmar, direct);
    }

    @Benchmark
    public long onigString() {
        return Work.findAllCached(engines.vexmar, cached);
    }

    @Benchmark
    public long matcherFind() {
        return Work.matcherFind(engines.vexmarPattern, text);
    }

    @Benchmark
    public long results() {
        return Work.results(engines.vexmarPattern, text);
    }

    @Benchmark
    public long newOnigString() {
        return Work.newOnigStringFindAll(engines.vexmar, text);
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
