package vexmarbench;

import java.util.concurrent.TimeUnit;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Fork;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.TearDown;
import org.openjdk.jmh.annotations.Warmup;

import vexmar.OnigLine;
import vexmar.OnigScanner;
import vexmar.OnigScannerMatch;
import vexmar.OnigString;

/**
 * A tokenizer's subject per line, one operation a line over the corpus's lines (up to 120 chars,
 * most of them ASCII, one non-ASCII char in 14 on average): a new OnigString made and closed, against
 * an OnigLine reset to the line; and one scanner call on each, and on the line as a String (a
 * JSON-like scanner of 7 patterns).
 * Not part of vexmar-bench's run; run it alone (bench/README.md, "A scanner's subject per line").
 */
@State(Scope.Benchmark)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 3, time = 1)
@Measurement(iterations = 5, time = 1)
@Fork(1)
public class ScannerLineBench {
    private static final int POOL = 256;

    private String[] lines;
    private OnigString[] held;
    private OnigLine line;
    private OnigLine[] resetLines;
    private OnigScanner scanner;
    private int k;

    @Setup
    public void setUp() {
        lines = new String[POOL];
        int n = 0;
        for (String s : Work.lines(Work.Scale.of("smoke"))) {
            if (n < POOL && !s.isEmpty()) {
                lines[n++] = s.length() > 120 ? s.substring(0, 120) : s;
            }
        }
        if (n < POOL) {
            throw new IllegalStateException("the corpus has " + n + " lines");
        }
        held = new OnigString[POOL];
        resetLines = new OnigLine[POOL];
        for (int i = 0; i < POOL; i++) {
            held[i] = new OnigString(lines[i]);
            resetLines[i] = new OnigLine(lines[i]);
        }
        line = new OnigLine();
        scanner = new OnigScanner(new String[] {"\\G\\s*", "(\")", "(,)", "(:)", "(\\{)", "(\\[)", "(-?\\d+)"});
    }

    @TearDown
    public void tearDown() {
        for (int i = 0; i < POOL; i++) {
            held[i].close();
            resetLines[i].close();
        }
        line.close();
        scanner.close();
    }

    private int next() {
        int i = k;
        k = (i + 1) & (POOL - 1);
        return i;
    }

    @Benchmark
    public int newOnigString() {
        OnigString s = new OnigString(lines[next()]);
        int n = s.length();
        s.close();
        return n;
    }

    @Benchmark
    public int resetLine() {
        return line.reset(lines[next()]).length();
    }

    /** One scanner call from the start of a line held in an OnigString, after a call on another line. */
    @Benchmark
    public int callOnigString() {
        OnigScannerMatch m = scanner.findNextMatch(held[next()], 0);
        return m == null ? -1 : m.end(0);
    }

    /** The same call on the line as a String, which the scanner keeps in its own OnigLine, reset per String. */
    @Benchmark
    public int callString() {
        OnigScannerMatch m = scanner.findNextMatch(lines[next()], 0);
        return m == null ? -1 : m.end(0);
    }

    /** The same call on a line held in an OnigLine. */
    @Benchmark
    public int callLine() {
        OnigScannerMatch m = scanner.findNextMatch(resetLines[next()], 0);
        return m == null ? -1 : m.end(0);
    }
}
