package vexmarbench;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.function.Consumer;
import java.util.function.ToLongFunction;

import vexmar.OnigRegex;
import vexmar.OnigRegion;

import vexmarbench.Measure.Peer;

/**
 * The vexmar benchmark's runner: the library against the engine called from C on UTF-16 (the
 * baseline of every ratio) and on UTF-8, joni on UTF-8 bytes with Ruby syntax, and java.util.regex,
 * on the same work. The engine in C is timed here, in C (libvexmarbench), its peers of a case
 * round-robin; the Java-side peers are timed by the JMH suite of bench/jmh, which this runner starts
 * in the same run and whose JSON results it reads. Each Java-side peer also runs once here, untimed,
 * so that what it finds is checked against the engine in C. Prints tables and writes a JSON file of
 * every figure.
 *
 * <pre>
 * Bench [--smoke] [--out FILE] [--only a,b,c,d,e,f] [--warmup N] [--reps N]
 * </pre>
 */
public final class Bench {
    /** Where the launcher tells the runner what JMH runs from. */
    static final String JMH_CLASSES_PROPERTY = "vexmarbench.jmh.classes";
    static final String JMH_CLASSPATH_PROPERTY = "vexmarbench.jmh.classpath";

    // Configuration
    final Work.Scale scale;
    final Integer warmupOverride;
    final Integer repsOverride;
    final int warmups;
    final int reps;
    final Set<String> sections;
    final Path out;

    // Work
    String corpus;
    List<String> lines;
    final Report report;
    final List<String> errors = new ArrayList<>();
    String startLoad = "unknown";
    /** The JMH runs, one a group of cases, and how many there were so far. */
    final List<String> jmhCommands = new ArrayList<>();
    int jmhRuns;
    /** The cases before this index have been timed by JMH. */
    int jmhDone;
    /** Cases whose Java-side peers wait for JMH: added to their sections once its results are read. */
    final List<Case> cases = new ArrayList<>();
    /** How each section prints, in the order they ran. */
    final Map<Report.Section, Consumer<Report.Section>> printers = new LinkedHashMap<>();
    /** What a Java-side peer found in its check run, by JMH key (cases (a) and (b) share the whole corpus's). */
    final Map<String, Measure.Found> checked = new HashMap<>();

    /** One case of a section: its peers, C first, the Java-side ones timed by JMH. */
    static final class Case {
        final Report.Section section;
        final String name;
        final String sub;
        final long units;
        final List<Peer> peers;

        Case(Report.Section section, String name, String sub, long units, List<Peer> peers) {
            this.section = section;
            this.name = name;
            this.sub = sub;
            this.units = units;
            this.peers = peers;
        }
    }

    Bench(boolean smoke, Integer warmupOverride, Integer repsOverride, Set<String> sections, Path out) {
        this.scale = Work.Scale.of(smoke ? "smoke" : "full");
        this.warmupOverride = warmupOverride;
        this.repsOverride = repsOverride;
        this.warmups = warmupOverride != null ? warmupOverride : smoke ? 0 : 2;
        this.reps = repsOverride != null ? repsOverride : smoke ? 1 : 5;
        this.sections = sections;
        this.out = out;
        this.report = new Report();
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        boolean smoke = false;
        Path out = Paths.get("results.json");
        Integer warmup = null;
        Integer reps = null;
        Set<String> sections = new LinkedHashSet<>(Arrays.asList("a", "b", "c", "d", "e", "f"));
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--smoke":
                    smoke = true;
                    break;
                case "--out":
                    out = Paths.get(args[++i]);
                    break;
                case "--only":
                    sections = new LinkedHashSet<>(Arrays.asList(args[++i].split(",")));
                    break;
                case "--warmup":
                    warmup = Integer.parseInt(args[++i]);
                    break;
                case "--reps":
                    reps = Integer.parseInt(args[++i]);
                    break;
                default:
                    System.err.println("usage: Bench [--smoke] [--out FILE] [--only a,b,c,d,e,f] [--warmup N] [--reps N]");
                    System.exit(2);
            }
        }
        if (out.getParent() != null) {
            Files.createDirectories(out.getParent());
        }
        Bench bench = new Bench(smoke, warmup, reps, sections, out);
        bench.runAll();
        Files.write(out, bench.report.json(bench.config(), bench.errors).getBytes(StandardCharsets.UTF_8));
        System.out.println("results: " + out.toAbsolutePath());
        if (!bench.errors.isEmpty()) {
            System.err.println("FAILED: the library disagreed with the engine, or a part of the run failed:");
            bench.errors.forEach(e -> System.err.println("  " + e));
            System.exit(1);
        }
    }

    String config() {
        return Report.obj(
                "mode", Report.str(scale.mode()),
                "warmups", Long.toString(warmups),
                "reps", Long.toString(reps),
                "corpus_chars", Long.toString(corpus.length()),
                "corpus_lines", Long.toString(lines.size()),
                "seed", Long.toString(Work.SEED),
                "short_calls", Long.toString(scale.shortCalls),
                "short_pool", Long.toString(scale.shortPool),
                "compile_loops", Long.toString(scale.compileLoops),
                "jmh", Report.obj("results", Report.str(jmhDir().toString()), "runs", Report.list(jmhCommands)),
                "machine", Report.machine(startLoad));
    }

    void runAll() throws IOException, InterruptedException {
        long t0 = System.nanoTime();
        startLoad = Report.loadAverage();
        // JMH's files of an earlier run would read as this run's.
        Files.createDirectories(jmhDir());
        try (java.util.stream.Stream<Path> old = Files.list(jmhDir())) {
            for (Path f : (Iterable<Path>) old::iterator) {
                Files.delete(f);
            }
        }
        lines = Work.lines(scale);
        corpus = Work.prefix(lines, 1);
        System.out.printf(Locale.ROOT, "vexmar benchmark (%s): Oniguruma %s, %s%n", scale.mode(),
                OnigRegex.onig_version(), Report.machineLine());
        System.out.printf(Locale.ROOT,
                "corpus: %,d chars in %,d lines (seed %d), %,d non-ASCII chars, %,d surrogate pairs; "
                        + "the engine in C: median of %d runs after %d warm-up, round-robin; Java-side peers: JMH, right after "
                        + "the engine in C on the same cases (log: %s); ratios to the C engine on UTF-16 of this run%n%n",
                corpus.length(), lines.size(), Work.SEED, corpus.chars().filter(c -> c >= 0x80).count(),
                corpus.chars().filter(c -> Character.isHighSurrogate((char) c)).count(), reps, warmups, jmhLog());
        if (sections.contains("a")) {
            findAllSection();
        }
        if (sections.contains("b")) {
            scalingSection();
        }
        if (sections.contains("c")) {
            shortCallsSection();
        }
        if (sections.contains("d")) {
            splitSection();
        }
        if (sections.contains("e")) {
            compileSection();
        }
        if (sections.contains("f")) {
            phasesSection();
        }
        for (Case c : cases) {
            List<Peer> peers = new ArrayList<>();
            for (Peer p : c.peers) {
                // Left out: peers that JMH did not run (a smoke run runs one case of each benchmark).
                if (p.jmhBenchmark == null || !p.samples.isEmpty()) {
                    peers.add(p);
                }
            }
            c.section.add(c.name, c.sub, c.units, peers);
        }
        printers.forEach((section, printer) -> printer.accept(section));
        report.printTargets(System.out);
        System.out.printf(Locale.ROOT, "%ntotal time %.1f s%n", (System.nanoTime() - t0) / 1e9);
    }

    // ------------------------------------------------------------------------------------------
    // JMH
    // ------------------------------------------------------------------------------------------

    /** A peer's key in JMH's results: the benchmark (class.method) and its parameters. */
    static String jmhKey(String benchmark, Map<String, String> params) {
        return benchmark + new TreeMap<>(params);
    }

    /** The parameters of the one case of each benchmark that a smoke run times. */
    static final Map<String, String> SMOKE_CASE = Map.of("pattern", "email", "size", "1", "shortCase", "email", "cut", "punct",
            "text", "lines");

    Path jmhDir() {
        return out.toAbsolutePath().getParent().resolve(scale.smoke ? "jmh-smoke" : "jmh-results");
    }

    Path jmhLog() {
        return jmhDir().resolve("jmh.log");
    }

    /**
     * A Java-side peer: timed by JMH's {@code benchmark} with {@code params} (and the run's mode),
     * run once now by {@code check} for what it finds.
     */
    Peer jmhPeer(String name, boolean sameEngine, String benchmark, ToLongFunction<Measure.Found> check, String... params) {
        Map<String, String> p = new TreeMap<>();
        p.put("mode", scale.mode());
        for (int i = 0; i < params.length; i += 2) {
            p.put(params[i], params[i + 1]);
        }
        Peer peer = new Peer(name, sameEngine, null);
        peer.jmhBenchmark = benchmark;
        peer.jmhParams = p;
        String key = jmhKey(benchmark, p);
        Measure.Found found = checked.get(key);
        if (found == null) {
            found = new Measure.Found();
            found.count = check.applyAsLong(found);
            checked.put(key, found);
        }
        peer.count = found.count;
        peer.partial = found.partial;
        return peer;
    }

    /**
     * Times the Java-side peers of the cases added since the last call with the JMH suite, right
     * after the engine in C did its part of them, so that the two see about the same machine: one
     * JMH run of those benchmarks and parameters, whose JSON is read into the peers.
     */
    void timeWithJmh() throws IOException, InterruptedException {
        List<Peer> peers = new ArrayList<>();
        for (Case c : cases.subList(jmhDone, cases.size())) {
            for (Peer p : c.peers) {
                if (p.jmhBenchmark != null && (!scale.smoke || smokeCase(p))) {
                    peers.add(p);
                }
            }
        }
        jmhDone = cases.size();
        if (peers.isEmpty()) {
            return;
        }
        Set<String> benchmarks = new TreeSet<>();
        Map<String, Set<String>> params = new TreeMap<>();
        for (Peer p : peers) {
            benchmarks.add(p.jmhBenchmark.replace(".", "\\."));
            p.jmhParams.forEach((k, v) -> params.computeIfAbsent(k, x -> new TreeSet<>()).add(v));
        }
        String classes = System.getProperty(JMH_CLASSES_PROPERTY);
        String classpathFile = System.getProperty(JMH_CLASSPATH_PROPERTY);
        if (classes == null || classpathFile == null) {
            errors.add("JMH: -D" + JMH_CLASSES_PROPERTY + " and -D" + JMH_CLASSPATH_PROPERTY + " are not set (run build/bench/vexmar-bench)");
            return;
        }
        Path results = jmhDir().resolve(String.format(Locale.ROOT, "%02d.json", ++jmhRuns));
        String classpath = classes + File.pathSeparator + Files.readString(Paths.get(classpathFile)).trim();
        List<String> command = new ArrayList<>(List.of(Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-cp", classpath, "org.openjdk.jmh.Main", "^vexmarbench\\.(" + String.join("|", benchmarks) + ")$"));
        command.addAll(List.of("-jvmArgs", "-Xms1g -Xmx4g -Dvexmar.library.path=" + System.getProperty("vexmar.library.path")
                + " -D" + CEngine.LIBRARY_PROPERTY + "=" + System.getProperty(CEngine.LIBRARY_PROPERTY)));
        params.forEach((k, v) -> command.addAll(List.of("-p", k + "=" + String.join(",", v))));
        // A smoke run: one single shot, the suite compiles and runs, nothing is timed that matters.
        if (scale.smoke) {
            command.addAll(List.of("-f", "1"));
        }
        if (warmupOverride != null || scale.smoke) {
            command.addAll(List.of("-wi", Integer.toString(warmups)));
        }
        if (repsOverride != null || scale.smoke) {
            command.addAll(List.of("-i", Integer.toString(reps)));
        }
        command.addAll(List.of("-rf", "json", "-rff", results.toString()));
        jmhCommands.add(String.join(" ", command.subList(3, command.size())));
        long t0 = System.nanoTime();
        Process process = new ProcessBuilder(command).redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.appendTo(jmhLog().toFile())).start();
        int status = process.waitFor();
        System.out.printf(Locale.ROOT, "  JMH %s: %d benchmarks in %.1f s%n", results.getFileName(), peers.size(), (System.nanoTime() - t0) / 1e9);
        if (status != 0 || !Files.exists(results)) {
            errors.add("JMH exited with " + status + " (see " + jmhLog() + ")");
            return;
        }
        readJmh(Files.readString(results), peers);
    }

    private static boolean smokeCase(Peer p) {
        for (Map.Entry<String, String> e : p.jmhParams.entrySet()) {
            String want = SMOKE_CASE.get(e.getKey());
            if (want != null && !want.equals(e.getValue())) {
                return false;
            }
        }
        return true;
    }

    void readJmh(String json, List<Peer> peers) {
        Map<String, Map<String, Object>> results = new HashMap<>();
        for (Object o : (List<?>) Json.parse(json)) {
            Map<?, ?> r = (Map<?, ?>) o;
            Map<String, String> params = new TreeMap<>();
            Object ps = r.get("params");
            if (ps != null) {
                ((Map<?, ?>) ps).forEach((k, v) -> params.put((String) k, (String) v));
            }
            String benchmark = ((String) r.get("benchmark")).replaceFirst("^vexmarbench\\.", "");
            @SuppressWarnings("unchecked")
            Map<String, Object> metric = (Map<String, Object>) r.get("primaryMetric");
            if (!"ns/op".equals(metric.get("scoreUnit"))) {
                errors.add("JMH: " + benchmark + " reports " + metric.get("scoreUnit") + ", not ns/op");
                continue;
            }
            results.put(jmhKey(benchmark, params), metric);
        }
        for (Peer p : peers) {
            Map<String, Object> metric = results.get(jmhKey(p.jmhBenchmark, p.jmhParams));
            if (metric == null) {
                errors.add("JMH: no result for " + jmhKey(p.jmhBenchmark, p.jmhParams));
                continue;
            }
            for (Object fork : (List<?>) metric.get("rawData")) {
                for (Object v : (List<?>) fork) {
                    p.samples.add(Math.round((Double) v));
                }
            }
            // A search loop that took its whole deadline stopped there.
            if (p.name.equals("search loop")) {
                p.partial = p.median() >= Work.LOOP_DEADLINE_NS;
            }
        }
    }

    // ------------------------------------------------------------------------------------------
    // (a) and (b): find every match
    // ------------------------------------------------------------------------------------------

    /** The compiled forms of one pattern in every peer. */
    static final class Compiled implements AutoCloseable {
        final long c16;
        final long c8;
        final Work.Engines java;
        final String key;

        Compiled(String key, String name, String pattern) {
            this.key = key;
            c16 = CEngine.compileChecked(pattern, 0, false);
            c8 = CEngine.compileChecked(pattern, 0, true);
            java = new Work.Engines(name, pattern);
        }

        @Override
        public void close() {
            CEngine.free(c16);
            CEngine.free(c8);
            java.close();
        }
    }

    /** One subject in every peer's form. */
    static final class Subject implements AutoCloseable {
        final String text;
        final byte[] utf8;
        final java.nio.ByteBuffer direct;
        final vexmar.OnigString cached;
        final long c16;
        final long c8;

        Subject(String text) {
            this.text = text;
            utf8 = text.getBytes(StandardCharsets.UTF_8);
            direct = Work.direct(utf8);
            cached = new vexmar.OnigString(text);
            c16 = CEngine.text(text, false);
            c8 = CEngine.text(text, true);
        }

        @Override
        public void close() {
            cached.close();
            CEngine.freeText(c16);
            CEngine.freeText(c8);
        }
    }

    /** The engine in C's find-all of {@code s}, timed in C. */
    Peer cFindAll(String name, long regex, long text) {
        long[] found = new long[1];
        return Measure.peer(name, true, warmups, reps, f -> {
            long ns = CEngine.findAll(regex, text, found);
            f.count = found[0];
            return ns;
        });
    }

    /** The peers of a find-all of the first 1/{@code size} of the lines; {@code full}: also those of (a) only. */
    List<Peer> findAllPeers(Compiled c, Subject s, int size, boolean full) {
        Work.Engines e = c.java;
        String sz = Integer.toString(size);
        List<Peer> cPeers = List.of(cFindAll("C UTF-16", c.c16, s.c16), cFindAll("C UTF-8", c.c8, s.c8));
        Measure.run(cPeers);
        List<Peer> peers = new ArrayList<>(cPeers);
        peers.add(jmhPeer("findAll", true, "FindAllBench.findAll", f -> Work.findAll(e.vexmar, s.text), "pattern", c.key, "size", sz));
        if (full) {
            peers.add(jmhPeer("count", true, "FindAllCorpusBench.count", f -> Work.count(e.vexmar, s.text), "pattern", c.key));
            peers.add(jmhPeer("scan UTF-8", true, "FindAllCorpusBench.scanUtf8", f -> Work.scanUtf8(e.vexmar, s.text), "pattern", c.key));
            peers.add(jmhPeer("bytes direct", true, "FindAllCorpusBench.bytesDirect", f -> Work.findAllBytes(e.vexmar, s.direct),
                    "pattern", c.key));
            peers.add(jmhPeer("OnigString", true, "FindAllCorpusBench.onigString", f -> Work.findAllCached(e.vexmar, s.cached),
                    "pattern", c.key));
            peers.add(jmhPeer("new OnigString", true, "FindAllCorpusBench.newOnigString",
                    f -> Work.newOnigStringFindAll(e.vexmar, s.text), "pattern", c.key));
            peers.add(jmhPeer("find() loop", true, "FindAllCorpusBench.matcherFind", f -> Work.matcherFind(e.vexmarPattern, s.text),
                    "pattern", c.key));
            peers.add(jmhPeer("results()", true, "FindAllCorpusBench.results", f -> Work.results(e.vexmarPattern, s.text),
                    "pattern", c.key));
        }
        peers.add(jmhPeer("scan UTF-16", true, "FindAllBench.scanUtf16", f -> Work.scanUtf16(e.vexmar, s.text), "pattern", c.key, "size", sz));
        peers.add(jmhPeer("search loop", true, "FindAllBench.searchLoop", f -> Work.searchLoop(e.vexmar, s.text, Work.LOOP_DEADLINE_NS, f),
                "pattern", c.key, "size", sz));
        peers.add(jmhPeer("joni", false, "FindAllBench.joni", f -> Work.joniFindAll(e.joni, s.utf8), "pattern", c.key, "size", sz));
        if (full) {
            peers.add(jmhPeer("joni ASCII \\w", false, "FindAllCorpusBench.joniAscii", f -> Work.joniFindAll(e.joniAscii, s.utf8),
                    "pattern", c.key));
        }
        peers.add(jmhPeer("j.u.regex", false, "FindAllBench.javaRegex", f -> Work.javaFindAll(e.java, s.text), "pattern", c.key, "size", sz));
        return peers;
    }

    void findAllSection() throws IOException, InterruptedException {
        Report.Section section = report.section("a", "find-all", true,
                String.format(Locale.ROOT, "(a) find every match over the corpus (%,d chars)", corpus.length()));
        try (Subject s = new Subject(corpus)) {
            for (String[] p : Work.PATTERNS) {
                try (Compiled c = new Compiled(p[0], p[1], p[2])) {
                    List<Peer> peers = findAllPeers(c, s, 1, true);
                    check("find-all", p[1], peers);
                    cases.add(new Case(section, p[1], null, corpus.length(), peers));
                }
                timeWithJmh();
            }
        }
        printers.put(section, sec -> sec.print(System.out));
    }

    void scalingSection() throws IOException, InterruptedException {
        String[] fractions = {"1/8", "1/4", "1/2", "1"};
        int[] divisors = {8, 4, 2, 1};
        Report.Section section = report.section("b", "scaling", true,
                "(b) scaling: the same find-all on the first 1/8, 1/4, 1/2 and all of the corpus (whole lines);"
                        + " the engine in C on all four sizes round-robin together");
        for (String[] p : Work.PATTERNS) {
            try (Compiled c = new Compiled(p[0], p[1], p[2])) {
                for (int k = 0; k < divisors.length; k++) {
                    try (Subject s = new Subject(Work.prefix(lines, divisors[k]))) {
                        List<Peer> peers = findAllPeers(c, s, divisors[k], false);
                        check("scaling", p[1] + " @" + fractions[k], peers);
                        cases.add(new Case(section, p[1], fractions[k], s.text.length(), peers));
                    }
                }
                timeWithJmh();
            }
        }
        printers.put(section, sec -> {
            sec.print(System.out);
            report.printScaling(System.out, sec, fractions);
        });
    }

    /** Peers of the same engine must find what the baseline found; other engines get a note. */
    void check(String key, String what, List<Peer> peers) {
        Peer baseline = peers.get(0);
        for (Peer p : peers) {
            if (p.partial || p.count == baseline.count) {
                continue;
            }
            String message = String.format(Locale.ROOT, "%s %s: %s found %d, C UTF-16 %d", key, what, p.name, p.count, baseline.count);
            if (p.sameEngine && !p.name.startsWith("C ")) {
                errors.add(message);
            } else {
                report.note(key, message);
            }
        }
    }

    // ------------------------------------------------------------------------------------------
    // (c) many short calls
    // ------------------------------------------------------------------------------------------

    void shortCallsSection() throws IOException, InterruptedException {
        String[] pool = Work.shortStrings(corpus, scale.shortPool);
        byte[][] poolUtf8 = Work.utf8(pool);
        long set16 = CEngine.textSet(pool, false);
        long set8 = CEngine.textSet(pool, true);
        int calls = scale.shortCalls;
        Report.Section section = report.section("c", "short-calls", true, String.format(Locale.ROOT,
                "(c) %,d single calls on %,d strings of 10-100 chars (ns per call; ratio to C UTF-16)", calls, pool.length));
        for (String[] cs : Work.SHORT_CASES) {
            boolean match = cs[3].equals("match");
            try (Compiled c = new Compiled(cs[0], cs[1], cs[2]); OnigRegion region = new OnigRegion()) {
                long[] out = new long[1];
                List<Peer> cPeers = new ArrayList<>();
                cPeers.add(Measure.peer("C UTF-16", true, warmups, reps, found -> {
                    long ns = CEngine.singleCalls(c.c16, set16, calls, match, out);
                    found.count = out[0];
                    return ns;
                }));
                cPeers.add(Measure.peer("C UTF-8", true, warmups, reps, found -> {
                    long ns = CEngine.singleCalls(c.c8, set8, calls, match, out);
                    found.count = out[0];
                    return ns;
                }));
                Measure.run(cPeers);
                Work.Engines e = c.java;
                List<Peer> peers = new ArrayList<>(cPeers);
                peers.add(jmhPeer("vexmar", true, "ShortCallsBench.vexmar", f -> Work.shortVexmar(e.vexmar, region, pool, calls, match),
                        "shortCase", cs[0]));
                peers.add(jmhPeer("joni", false, "ShortCallsBench.joni", f -> Work.shortJoni(e.joni, poolUtf8, calls, match),
                        "shortCase", cs[0]));
                peers.add(jmhPeer("j.u.regex", false, "ShortCallsBench.javaRegex", f -> Work.shortJava(e.java, pool, calls, match),
                        "shortCase", cs[0]));
                check("short-calls", cs[1], peers);
                cases.add(new Case(section, cs[1], null, calls, peers));
                timeWithJmh();
            }
        }
        CEngine.freeTextSet(set16);
        CEngine.freeTextSet(set8);
        printers.put(section, sec -> sec.printPerUnit(System.out, "ns/call"));
        jniStepsSection(pool);
    }

    /** What the JNI steps of one native search cost on the short strings, each in a loop of its own (all in JMH). */
    void jniStepsSection(String[] pool) throws IOException, InterruptedException {
        String[] methods = {"nothing", "length", "chars", "critical", "region", "handles", "arrayCritical"};
        int calls = scale.shortCalls;
        Report.Section section = report.section("c2", "jni-steps", false, String.format(Locale.ROOT,
                "(c2) the JNI steps of one call, %,d calls over the same strings, each step alone (ns per call; ratio to the call that does nothing)",
                calls));
        List<Peer> peers = new ArrayList<>();
        try (OnigRegex regex = OnigRegex.compile("x"); OnigRegion region = new OnigRegion()) {
            char[] buffer = new char[256];
            for (int i = 0; i < methods.length; i++) {
                int step = i;
                peers.add(jmhPeer(Work.JNI_STEPS[i], false, "JniStepsBench." + methods[i],
                        f -> Work.jniStep(step, pool, calls, regex, region, buffer)));
            }
        }
        cases.add(new Case(section, "short strings", null, calls, peers));
        timeWithJmh();
        printers.put(section, sec -> sec.printSteps(System.out, "ns/call"));
    }

    // ------------------------------------------------------------------------------------------
    // (d) split
    // ------------------------------------------------------------------------------------------

    void splitSection() throws IOException, InterruptedException {
        Report.Section section = report.section("d", "split", false, String.format(Locale.ROOT,
                "(d) split: one line of %,d chars (and its first 1/8), and %,d lines one by one; ratio to the C engine's find-all of the cuts",
                corpus.length(), lines.size()));
        for (String[] p : Work.SPLIT_PATTERNS) {
            try (Compiled c = new Compiled(p[0], p[1], p[2])) {
                // The C peers of both one-line sizes in one round-robin, so that their ns per char compare.
                List<List<Peer>> groups = new ArrayList<>();
                List<Peer> oneLine = new ArrayList<>();
                List<Peer> lineByLine = new ArrayList<>();
                List<Subject> subjects = new ArrayList<>();
                long setLines = CEngine.textSet(Work.splitTexts(lines, "lines"), false);
                long setLines8 = CEngine.textSet(Work.splitTexts(lines, "lines"), true);
                try {
                    for (String[] t : Work.SPLIT_TEXTS) {
                        List<Peer> cPeers = new ArrayList<>();
                        if (t[0].equals("lines")) {
                            long[] out = new long[1];
                            cPeers.add(Measure.peer("C UTF-16 cuts", true, warmups, reps, found -> {
                                long ns = CEngine.findAllSet(c.c16, setLines, out);
                                found.count = out[0];
                                return ns;
                            }));
                            cPeers.add(Measure.peer("C UTF-8 cuts", true, warmups, reps, found -> {
                                long ns = CEngine.findAllSet(c.c8, setLines8, out);
                                found.count = out[0];
                                return ns;
                            }));
                        } else {
                            Subject s = new Subject(Work.splitTexts(lines, t[0])[0]);
                            subjects.add(s);
                            cPeers.add(cFindAll("C UTF-16 cuts", c.c16, s.c16));
                            cPeers.add(cFindAll("C UTF-8 cuts", c.c8, s.c8));
                        }
                        groups.add(cPeers);
                        (t[0].equals("lines") ? lineByLine : oneLine).addAll(cPeers);
                    }
                    Measure.run(oneLine);
                    Measure.run(lineByLine);
                } finally {
                    subjects.forEach(Subject::close);
                    CEngine.freeTextSet(setLines);
                    CEngine.freeTextSet(setLines8);
                }
                Work.Engines e = c.java;
                for (int k = 0; k < Work.SPLIT_TEXTS.length; k++) {
                    String[] t = Work.SPLIT_TEXTS[k];
                    String[] texts = Work.splitTexts(lines, t[0]);
                    List<Peer> peers = new ArrayList<>(groups.get(k));
                    peers.add(jmhPeer("j.u.regex cuts", false, "SplitBench.javaCuts", f -> Work.javaCuts(e.java, texts), "cut", p[0], "text", t[0]));
                    peers.add(jmhPeer("vexmar split", false, "SplitBench.vexmarSplit", f -> Work.vexmarSplit(e.vexmar, texts), "cut", p[0], "text", t[0]));
                    peers.add(jmhPeer("Pattern.split", false, "SplitBench.patternSplit", f -> Work.patternSplit(e.java, texts), "cut", p[0], "text", t[0]));
                    peers.add(jmhPeer("scan+substring", false, "SplitBench.scanSubstring", f -> Work.scanSubstring(e.vexmar, texts), "cut", p[0],
                            "text", t[0]));
                    long units = t[0].equals("lines") ? corpus.length() : texts[0].length();
                    cases.add(new Case(section, p[1] + " " + t[1], null, units, peers));
                }
                timeWithJmh();
            }
        }
        printers.put(section, sec -> {
            sec.print(System.out);
            sec.printCounts(System.out, "matches (cuts) or pieces");
        });
    }

    // ------------------------------------------------------------------------------------------
    // (e) compilation
    // ------------------------------------------------------------------------------------------

    void compileSection() throws IOException, InterruptedException {
        int n = scale.compileLoops;
        Report.Section section = report.section("e", "compile", false, String.format(Locale.ROOT,
                "(e) compilation: %,d compilations (and releases) per run (µs per compilation; ratio to C UTF-16)", n));
        for (String[] p : Work.PATTERNS) {
            String pattern = p[2];
            byte[] utf8 = pattern.getBytes(StandardCharsets.UTF_8);
            List<Peer> cPeers = new ArrayList<>();
            cPeers.add(Measure.peer("C UTF-16", true, warmups, reps, found -> {
                found.count = n;
                return CEngine.compileLoop(pattern, 0, false, n);
            }));
            cPeers.add(Measure.peer("C UTF-8", true, warmups, reps, found -> {
                found.count = n;
                return CEngine.compileLoop(pattern, 0, true, n);
            }));
            Measure.run(cPeers);
            List<Peer> peers = new ArrayList<>(cPeers);
            peers.add(jmhPeer("compile", true, "CompileBench.compile", f -> Work.compile(pattern, n), "pattern", p[0]));
            peers.add(jmhPeer("compile+twin", true, "CompileBench.compileWithTwin", f -> Work.compileWithTwin(pattern, n), "pattern", p[0]));
            peers.add(jmhPeer("joni", false, "CompileBench.joni", f -> Work.joniCompile(utf8, n), "pattern", p[0]));
            peers.add(jmhPeer("Pattern.compile", false, "CompileBench.javaCompile", f -> Work.javaCompile(pattern, n), "pattern", p[0]));
            cases.add(new Case(section, p[1], null, n, peers));
            timeWithJmh();
        }
        printers.put(section, sec -> sec.printPerUnit(System.out, "µs/compile"));
    }

    // ------------------------------------------------------------------------------------------
    // (f) phases of a bulk call, all in C
    // ------------------------------------------------------------------------------------------

    void phasesSection() {
        String[] names = {"GetStringChars+Release (copy)", "GetStringCritical+Release", "UTF-16 -> UTF-8, one unit at a time",
            "UTF-16 -> UTF-8, 4 ASCII units at a time", "UTF-16 -> UTF-8 into a reused buffer, one unit at a time",
            "UTF-16 -> UTF-8 into a reused buffer, 4 ASCII units at a time", "offset mapping pass, one char at a time",
            "offset mapping pass, 8 ASCII bytes at a time"};
        Report.Section section = report.section("f", "phases", false, String.format(Locale.ROOT,
                "(f) phases of one bulk call over the corpus (%,d chars), timed alone in C (each buffer fresh from malloc unless reused); ratio to the copy", corpus.length()));
        List<Peer> peers = new ArrayList<>();
        for (String name : names) {
            peers.add(Measure.peer(name, false, warmups, reps, null));
        }
        long[] out = new long[names.length];
        for (int round = 0; round < warmups + reps; round++) {
            CEngine.phases(corpus, out);
            for (int i = 0; i < names.length; i++) {
                if (out[i] < 0) {
                    errors.add("phases: " + names[i] + " computed a wrong result");
                    out[i] = -out[i];
                }
            }
            if (round >= warmups) {
                for (int i = 0; i < names.length; i++) {
                    peers.get(i).samples.add(out[i]);
                    peers.get(i).rounds.add(round);
                    peers.get(i).count = corpus.length();
                }
            }
        }
        cases.add(new Case(section, "corpus", null, corpus.length(), peers));
        printers.put(section, sec -> sec.printSteps(System.out, "ns/char"));
    }
}
