package vexmarbench;

import org.openjdk.jmh.annotations.Benchmark;

/** (a) only: the peers of a find-all measured on the whole corpus and not for the scaling of (b). */
public class FindAllCorpusBench extends PatternText {
    @Override
    int divisor() {
        return 1;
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
