package vexmarbench.grok;

import io.krakens.grok.api.GrokCompiler;
import io.krakens.grok.api.Match;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import org.elasticsearch.grok.MatcherWatchdog;
import org.elasticsearch.grok.PatternBank;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Fork;
import org.openjdk.jmh.annotations.Level;
import org.openjdk.jmh.annotations.Measurement;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.TearDown;
import org.openjdk.jmh.annotations.Warmup;
import org.openjdk.jmh.infra.Blackhole;
import vexmar.grok.Grok;
import vexmar.grok.GrokLibrary;
import vexmar.grok.GrokSink;

/**
 * Parsing generated log lines into fields: vexmar.grok, Elasticsearch's grok (joni) and java-grok
 * (java.util.regex), each expanding the same expressions from vexmar's built-in definitions. The
 * score is the time per line; every library's fields are checked equal on every line first.
 *
 * <p>Workloads: {@code apache}, Apache combined lines with {@code %{COMBINEDAPACHELOG}};
 * {@code syslog}, RFC 3164 lines with {@code %{SYSLOG3164}}; {@code mixed}, both interleaved,
 * with the two expressions tried in order (for the other libraries, one after the other).
 */
@State(Scope.Benchmark)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
@Warmup(iterations = 3, time = 2)
@Measurement(iterations = 5, time = 2)
@Fork(1)
public class GrokBench {
    @Param({"apache", "syslog", "mixed"})
    public String workload;

    @Param("200000")
    public int lines;

    private List<String> text;
    private byte[][] utf8;
    private Grok vexmar;
    private org.elasticsearch.grok.Grok[] elastic;
    private io.krakens.grok.api.Grok[] krakens;

    @Setup(Level.Trial)
    public void setUp() {
        List<String> expressions;
        switch (workload) {
            case "apache":
                text = Lines.apache(lines, 1);
                expressions = List.of("%{COMBINEDAPACHELOG}");
                break;
            case "syslog":
                text = Lines.syslog(lines, 2);
                expressions = List.of("%{SYSLOG3164}");
                break;
            case "mixed":
                List<String> apache = Lines.apache(lines / 2, 3);
                List<String> syslog = Lines.syslog(lines - lines / 2, 4);
                text = new ArrayList<>(lines);
                for (int i = 0; i < lines; i++) {
                    text.add(i % 2 == 0 ? apache.get(i / 2) : syslog.get(i / 2));
                }
                expressions = List.of("%{COMBINEDAPACHELOG}", "%{SYSLOG3164}");
                break;
            default:
                throw new IllegalArgumentException(workload);
        }
        utf8 = Lines.utf8(text);
        GrokLibrary library = GrokLibrary.builtin();
        Map<String, String> definitions = new HashMap<>();
        for (String name : library.names()) {
            definitions.put(name, library.pattern(name));
        }
        vexmar = library.compile(expressions);
        PatternBank bank = new PatternBank(definitions);
        GrokCompiler compiler = GrokCompiler.newInstance();
        compiler.register(definitions);
        elastic = new org.elasticsearch.grok.Grok[expressions.size()];
        krakens = new io.krakens.grok.api.Grok[expressions.size()];
        for (int i = 0; i < expressions.size(); i++) {
            elastic[i] = new org.elasticsearch.grok.Grok(bank, expressions.get(i), MatcherWatchdog.noop(), message -> { });
            krakens[i] = compiler.compile(expressions.get(i), true);
        }
        checkSameFields();
    }

    @TearDown(Level.Trial)
    public void tearDown() {
        vexmar.close();
    }

    private void checkSameFields() {
        for (int i = 0; i < text.size(); i++) {
            String line = text.get(i);
            Map<String, Object> ours = nonEmpty(vexmar.parse(line));
            if (ours == null) {
                throw new IllegalStateException("vexmar does not match " + line);
            }
            check("vexmar on bytes", line, ours, nonEmpty(vexmar.parse(utf8[i])));
            check("elasticsearch-grok", line, ours, nonEmpty(elastic(line)));
            check("java-grok", line, ours, nonEmpty(krakens(line)));
        }
    }

    private static void check(String who, String line, Map<String, Object> expected, Map<String, Object> actual) {
        if (!expected.equals(actual)) {
            throw new IllegalStateException(who + " differs on " + line + "\n  vexmar: " + expected + "\n  " + who + ": "
                    + actual);
        }
    }

    /** The fields with a value: the libraries differ on whether an empty capture is a field. */
    private static Map<String, Object> nonEmpty(Map<String, Object> fields) {
        if (fields == null) {
            return null;
        }
        Map<String, Object> kept = new HashMap<>();
        fields.forEach((name, value) -> {
            if (value != null && !"".equals(value)) {
                kept.put(name, value);
            }
        });
        return kept;
    }

    private Map<String, Object> elastic(String line) {
        for (org.elasticsearch.grok.Grok grok : elastic) {
            Map<String, Object> fields = grok.captures(line);
            if (fields != null) {
                return fields;
            }
        }
        return null;
    }

    private Map<String, Object> krakens(String line) {
        for (io.krakens.grok.api.Grok grok : krakens) {
            Match match = grok.match(line);
            if (!match.isNull()) {
                match.setKeepEmptyCaptures(false);
                return match.capture();
            }
        }
        return null;
    }

    @Benchmark
    public void vexmarString(Blackhole sink) {
        for (String line : text) {
            sink.consume(vexmar.parse(line));
        }
    }

    @Benchmark
    public void vexmarBytes(Blackhole sink) {
        for (byte[] line : utf8) {
            sink.consume(vexmar.parse(line));
        }
    }

    /** Fields into a sink, no map: what a caller that writes fields out as it reads them pays. */
    @Benchmark
    public void vexmarBytesSink(Blackhole sink) {
        Counting counting = new Counting();
        for (byte[] line : utf8) {
            sink.consume(vexmar.match(line, counting));
        }
        sink.consume(counting.total);
    }

    @Benchmark
    public void elasticsearchGrok(Blackhole sink) {
        for (String line : text) {
            sink.consume(elastic(line));
        }
    }

    @Benchmark
    public void javaGrok(Blackhole sink) {
        for (String line : text) {
            sink.consume(krakens(line));
        }
    }

    private static final class Counting implements GrokSink {
        long total;

        @Override
        public void text(int field, CharSequence subject, int start, int end) {
            total += end - start;
        }

        @Override
        public void utf8(int field, byte[] utf8, int start, int end) {
            total += end - start;
        }

        @Override
        public void longValue(int field, long value) {
            total += value;
        }

        @Override
        public void doubleValue(int field, double value) {
            total += (long) value;
        }

        @Override
        public void booleanValue(int field, boolean value) {
            total++;
        }
    }
}
