package vexmarbench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.SplittableRandom;
import java.util.regex.Pattern;

import org.jcodings.specific.UTF8Encoding;
import org.joni.Option;
import org.joni.Regex;
import org.joni.Syntax;

import vexmar.BenchAccess;
import vexmar.OnigRegex;
import vexmar.OnigRegion;

import vexmarbench.Measure.Found;
import vexmarbench.Measure.Peer;

/**
 * The vexmar benchmark: the library against the engine called from C on UTF-16 (the baseline of
 * every ratio) and on UTF-8, joni on UTF-8 bytes with Ruby syntax, and java.util.regex, on the same
 * work, in one JVM. Prints tables and writes a JSON file of every figure.
 *
 * <pre>
 * Bench [--smoke] [--out FILE] [--only a,b,c,d,e,f] [--warmup N] [--reps N]
 * </pre>
 */
public final class Bench {
    static final long SEED = 20240601L;

    /** The find-all patterns, Ruby syntax; java.util.regex reads the same text. */
    static final String[][] PATTERNS = {
        {"e-mail", "[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+"},
        {"URI", "[\\w]+://[^/\\s?#]+[^\\s?#]+(?:\\?[^\\s#]*)?(?:#[^\\s]*)?"},
        {"IPv4", "(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)"},
        {"literal word", "harbour"},
        {"case-insensitive word", "(?i)the"},
        {"20-word alternation", "\\b(?:river|lantern|meadow|granite|orchard|compass|thunder|velvet|mirror|candle"
                + "|silver|winter|garden|engine|signal|bridge|forest|market|letter|window)\\b"},
        {"back-reference", "\\b(\\w+)\\s+\\1\\b"},
    };

    /**
     * joni's Ruby syntax as Oniguruma's: joni follows Ruby in making \w, \d, \s, \b and POSIX
     * brackets ASCII-only (ASCII_RANGE among the syntax's options), Oniguruma's Ruby syntax does not;
     * without that option both engines find the same matches.
     */
    static final Syntax JONI_RUBY = new Syntax("RUBY", Syntax.RUBY.op, Syntax.RUBY.op2, Syntax.RUBY.op3,
            Syntax.RUBY.behavior, Syntax.RUBY.options & ~Option.ASCII_RANGE, Syntax.RUBY.metaCharTable);

    static final String[][] SPLIT_PATTERNS = {
        {"\\s+", "\\s+"},
        {"[,;.]\\s+", "[,;.]\\s+"},
    };

    // Configuration
    final boolean smoke;
    final int warmups;
    final int reps;
    final int corpusChars;
    final int shortCalls;
    final int shortPool;
    final int compileLoops;
    final long slowBudgetNs;
    final long loopDeadlineNs;
    final Set<String> sections;

    // Work
    String corpus;
    List<String> lines;
    final Report report;
    final List<String> errors = new ArrayList<>();
    String startLoad = "unknown";

    Bench(boolean smoke, Integer warmupOverride, Integer repsOverride, Set<String> sections) {
        this.smoke = smoke;
        this.warmups = warmupOverride != null ? warmupOverride : smoke ? 0 : 2;
        this.reps = repsOverride != null ? repsOverride : smoke ? 1 : 5;
        this.corpusChars = smoke ? 40_000 : 6_300_000;
        this.shortCalls = smoke ? 10_000 : 1_000_000;
        this.shortPool = smoke ? 500 : 10_000;
        this.compileLoops = smoke ? 5 : 1_000;
        this.slowBudgetNs = smoke ? 2_000_000_000L : 6_000_000_000L;
        this.loopDeadlineNs = smoke ? 1_000_000_000L : 3_000_000_000L;
        this.sections = sections;
        this.report = new Report();
    }

    public static void main(String[] args) throws IOException {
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
        Bench bench = new Bench(smoke, warmup, reps, sections);
        bench.runAll();
        if (out.getParent() != null) {
            Files.createDirectories(out.getParent());
        }
        Files.write(out, bench.report.json(bench.config(), bench.errors).getBytes(StandardCharsets.UTF_8));
        System.out.println("results: " + out.toAbsolutePath());
        if (!bench.errors.isEmpty()) {
            System.err.println("FAILED: the library disagreed with the engine:");
            bench.errors.forEach(e -> System.err.println("  " + e));
            System.exit(1);
        }
    }

    String config() {
        return Report.obj(
                "mode", Report.str(smoke ? "smoke" : "full"),
                "warmups", Long.toString(warmups),
                "reps", Long.toString(reps),
                "corpus_chars", Long.toString(corpus.length()),
                "corpus_lines", Long.toString(lines.size()),
                "seed", Long.toString(SEED),
                "short_calls", Long.toString(shortCalls),
                "short_pool", Long.toString(shortPool),
                "compile_loops", Long.toString(compileLoops),
                "machine", Report.machine(startLoad));
    }

    void runAll() {
        long t0 = System.nanoTime();
        startLoad = Report.loadAverage();
        lines = Corpus.lines(SEED, corpusChars);
        corpus = Corpus.join(lines, 0, lines.size());
        System.out.printf(Locale.ROOT, "vexmar benchmark (%s): Oniguruma %s, %s%n", smoke ? "smoke" : "full",
                OnigRegex.onig_version(), Report.machineLine());
        System.out.printf(Locale.ROOT,
                "corpus: %,d chars in %,d lines (seed %d), %,d non-ASCII chars, %,d surrogate pairs; "
                        + "median of %d runs after %d warm-up, round-robin; ratios to the C engine on UTF-16 in the same round%n%n",
                corpus.length(), lines.size(), SEED, corpus.chars().filter(c -> c >= 0x80).count(),
                corpus.chars().filter(c -> Character.isHighSurrogate((char) c)).count(), reps, warmups);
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
        report.printTargets(System.out);
        System.out.printf(Locale.ROOT, "%ntotal time %.1f s%n", (System.nanoTime() - t0) / 1e9);
    }

    // ------------------------------------------------------------------------------------------
    // (a) and (b): find every match
    // ------------------------------------------------------------------------------------------

    /** The compiled forms of one pattern in every peer. */
    static final class Compiled implements AutoCloseable {
        final String name;
        final long c16;
        final long c8;
        final OnigRegex vexmar;
        final Regex joni;
        final Regex joniAscii;
        final Pattern java;

        Compiled(String name, String pattern) {
            this.name = name;
            c16 = CEngine.compileChecked(pattern, 0, false);
            c8 = CEngine.compileChecked(pattern, 0, true);
            vexmar = OnigRegex.compile(pattern);
            byte[] p = pattern.getBytes(StandardCharsets.UTF_8);
            joni = new Regex(p, 0, p.length, Option.NONE, UTF8Encoding.INSTANCE, JONI_RUBY);
            joniAscii = new Regex(p, 0, p.length, Option.NONE, UTF8Encoding.INSTANCE, Syntax.RUBY);
            java = Pattern.compile(pattern, Pattern.UNICODE_CHARACTER_CLASS);
            if (!BenchAccess.compileUtf8Twin(vexmar)) {
                throw new IllegalStateException(name + " has no UTF-8 twin: the fast path would not run");
            }
        }

        @Override
        public void close() {
            CEngine.free(c16);
            CEngine.free(c8);
            vexmar.close();
        }
    }

    /** One subject in every peer's form. */
    static final class Subject implements AutoCloseable {
        final String text;
        final byte[] utf8;
        final long c16;
        final long c8;

        Subject(String text) {
            this.text = text;
            utf8 = text.getBytes(StandardCharsets.UTF_8);
            c16 = CEngine.text(text, false);
            c8 = CEngine.text(text, true);
        }

        @Override
        public void close() {
            CEngine.freeText(c16);
            CEngine.freeText(c8);
        }
    }

    static Measure.Run timed(java.util.function.ToLongFunction<Found> body) {
        return found -> {
            long t0 = System.nanoTime();
            found.count = body.applyAsLong(found);
            return System.nanoTime() - t0;
        };
    }

    List<Peer> findAllPeers(Compiled c, Subject s, boolean full) {
        List<Peer> peers = new ArrayList<>();
        long[] out = new long[1];
        peers.add(Measure.peer("C UTF-16", true, warmups, reps, found -> {
            long ns = CEngine.findAll(c.c16, s.c16, out);
            found.count = out[0];
            return ns;
        }));
        peers.add(Measure.peer("C UTF-8", true, warmups, reps, found -> {
            long ns = CEngine.findAll(c.c8, s.c8, out);
            found.count = out[0];
            return ns;
        }));
        peers.add(Measure.peer("findAll", true, warmups, reps, timed(f -> c.vexmar.findAll(s.text).size())));
        if (full) {
            peers.add(Measure.peer("count", true, warmups, reps, timed(f -> c.vexmar.count(s.text))));
            peers.add(Measure.peer("scan UTF-8", true, warmups, reps,
                    timed(f -> matchesIn(BenchAccess.scanAllUtf8(c.vexmar, s.text)))));
        }
        peers.add(Measure.peer("scan UTF-16", true, warmups, reps,
                timed(f -> matchesIn(BenchAccess.scanAllUtf16(c.vexmar, s.text)))));
        // One run per size where only the growth matters.
        peers.add(Measure.peer("search loop", true, 0, full ? reps : 1, timed(f -> searchLoop(c.vexmar, s.text, f)))
                .slow(slowBudgetNs));
        peers.add(Measure.peer("joni", false, warmups, reps, timed(f -> joniFindAll(c.joni, s.utf8))));
        if (full) {
            peers.add(Measure.peer("joni ASCII \\w", false, warmups, reps, timed(f -> joniFindAll(c.joniAscii, s.utf8))));
        }
        peers.add(Measure.peer("j.u.regex", false, warmups, reps, timed(f -> javaFindAll(c.java, s.text))));
        return peers;
    }

    static long matchesIn(int[] bounds) {
        if (bounds[0] < 0) {
            throw new IllegalStateException("engine error " + bounds[0]);
        }
        return (bounds.length - 2) / (2 * bounds[1]);
    }

    /** The loop a caller writes with one onig_search per match; stops at the deadline. */
    long searchLoop(OnigRegex regex, String s, Found found) {
        long deadline = System.nanoTime() + loopDeadlineNs;
        IntList bounds = new IntList();
        try (OnigRegion region = new OnigRegion()) {
            int len = s.length();
            int pos = 0;
            long n = 0;
            for (;;) {
                int r = regex.onig_search(s, len, pos, len, region, OnigRegex.ONIG_OPTION_NONE);
                if (r < 0) {
                    if (r != OnigRegex.ONIG_MISMATCH) {
                        throw new IllegalStateException("engine error " + r);
                    }
                    return n;
                }
                n++;
                int groups = region.count();
                for (int g = 0; g < groups; g++) {
                    bounds.add(region.begin(g));
                    bounds.add(region.end(g));
                }
                int e = region.end(0);
                if (e == r) {
                    if (e >= len) {
                        return n;
                    }
                    e += Character.isHighSurrogate(s.charAt(e)) && e + 1 < len && Character.isLowSurrogate(s.charAt(e + 1)) ? 2 : 1;
                }
                pos = e;
                if ((n & 31) == 0 && System.nanoTime() > deadline) {
                    found.partial = true;
                    return n;
                }
            }
        }
    }

    static long joniFindAll(Regex regex, byte[] b) {
        IntList bounds = new IntList();
        org.joni.Matcher m = regex.matcher(b);
        boolean groups = regex.numberOfCaptures() > 0;
        int end = b.length;
        int s = 0;
        long n = 0;
        for (;;) {
            int r = m.search(s, end, Option.NONE);
            if (r < 0) {
                return n;
            }
            n++;
            if (groups) {
                org.joni.Region region = m.getRegion();
                for (int g = 0; g < region.numRegs; g++) {
                    bounds.add(region.beg[g]);
                    bounds.add(region.end[g]);
                }
            } else {
                bounds.add(m.getBegin());
                bounds.add(m.getEnd());
            }
            int e = m.getEnd();
            if (e == m.getBegin()) {
                if (e >= end) {
                    return n;
                }
                e += UTF8Encoding.INSTANCE.length(b, e, end);
            }
            s = e;
        }
    }

    static long javaFindAll(Pattern p, String s) {
        IntList bounds = new IntList();
        java.util.regex.Matcher m = p.matcher(s);
        int groups = m.groupCount();
        long n = 0;
        while (m.find()) {
            n++;
            for (int g = 0; g <= groups; g++) {
                bounds.add(m.start(g));
                bounds.add(m.end(g));
            }
        }
        return n;
    }

    void findAllSection() {
        Report.Section section = report.section("a", "find-all", true,
                String.format(Locale.ROOT, "(a) find every match over the corpus (%,d chars)", corpus.length()));
        try (Subject s = new Subject(corpus)) {
            for (String[] p : PATTERNS) {
                try (Compiled c = new Compiled(p[0], p[1])) {
                    List<Peer> peers = findAllPeers(c, s, true);
                    Measure.run(peers);
                    section.add(p[0], corpus.length(), peers);
                    check("find-all", p[0], peers);
                }
            }
        }
        section.print(System.out);
    }

    void scalingSection() {
        String[] fractions = {"1/8", "1/4", "1/2", "1"};
        int[] divisors = {8, 4, 2, 1};
        Report.Section section = report.section("b", "scaling", true,
                "(b) scaling: the same find-all on the first 1/8, 1/4, 1/2 and all of the corpus (whole lines), all four sizes"
                        + " measured round-robin together");
        for (String[] p : PATTERNS) {
            try (Compiled c = new Compiled(p[0], p[1])) {
                List<Subject> subjects = new ArrayList<>();
                List<List<Peer>> groups = new ArrayList<>();
                List<Peer> all = new ArrayList<>();
                try {
                    for (int divisor : divisors) {
                        Subject s = new Subject(divisor == 1 ? corpus : Corpus.join(lines, 0, lines.size() / divisor));
                        subjects.add(s);
                        List<Peer> peers = findAllPeers(c, s, false);
                        groups.add(peers);
                        all.addAll(peers);
                    }
                    Measure.run(all);
                    for (int k = 0; k < divisors.length; k++) {
                        section.add(p[0], fractions[k], subjects.get(k).text.length(), groups.get(k));
                        check("scaling", p[0] + " @" + fractions[k], groups.get(k));
                    }
                } finally {
                    subjects.forEach(Subject::close);
                }
            }
        }
        section.print(System.out);
        report.printScaling(System.out, section, fractions);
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

    String[] shortStrings() {
        SplittableRandom random = new SplittableRandom(SEED + 1);
        String[] pool = new String[shortPool];
        for (int i = 0; i < pool.length; i++) {
            int length = 10 + random.nextInt(91);
            int start = random.nextInt(corpus.length() - length);
            if (Character.isLowSurrogate(corpus.charAt(start))) {
                start++;
            }
            int end = start + length;
            if (Character.isHighSurrogate(corpus.charAt(end - 1))) {
                end++;
            }
            pool[i] = corpus.substring(start, end);
        }
        return pool;
    }

    void shortCallsSection() {
        String[] pool = shortStrings();
        byte[][] poolUtf8 = new byte[pool.length][];
        for (int i = 0; i < pool.length; i++) {
            poolUtf8[i] = pool[i].getBytes(StandardCharsets.UTF_8);
        }
        long set16 = CEngine.textSet(pool, false);
        long set8 = CEngine.textSet(pool, true);
        Report.Section section = report.section("c", "short-calls", true, String.format(Locale.ROOT,
                "(c) %,d single calls on %,d strings of 10-100 chars (ns per call; ratio to C UTF-16)", shortCalls, pool.length));
        String[][] cases = {
            {"onig_search e-mail", PATTERNS[0][1], "search"},
            {"onig_search literal word", PATTERNS[3][1], "search"},
            {"onig_match \\w+ at 0", "\\w+", "match"},
        };
        int calls = shortCalls;
        for (String[] cs : cases) {
            boolean match = cs[2].equals("match");
            try (Compiled c = new Compiled(cs[0], cs[1]); OnigRegion region = new OnigRegion()) {
                long[] out = new long[1];
                List<Peer> peers = new ArrayList<>();
                peers.add(Measure.peer("C UTF-16", true, warmups, reps, found -> {
                    long ns = CEngine.singleCalls(c.c16, set16, calls, match, out);
                    found.count = out[0];
                    return ns;
                }));
                peers.add(Measure.peer("C UTF-8", true, warmups, reps, found -> {
                    long ns = CEngine.singleCalls(c.c8, set8, calls, match, out);
                    found.count = out[0];
                    return ns;
                }));
                peers.add(Measure.peer("vexmar", true, warmups, reps, timed(f -> {
                    long hits = 0;
                    int k = 0;
                    for (int i = 0; i < calls; i++) {
                        String s = pool[k];
                        if (++k == pool.length) {
                            k = 0;
                        }
                        int len = s.length();
                        int r = match ? c.vexmar.onig_match(s, len, 0, region, 0) : c.vexmar.onig_search(s, len, 0, len, region, 0);
                        if (r >= 0) {
                            hits++;
                        }
                    }
                    return hits;
                })));
                peers.add(Measure.peer("joni", false, warmups, reps, timed(f -> {
                    long hits = 0;
                    int k = 0;
                    for (int i = 0; i < calls; i++) {
                        byte[] b = poolUtf8[k];
                        if (++k == poolUtf8.length) {
                            k = 0;
                        }
                        org.joni.Matcher m = c.joni.matcher(b);
                        int r = match ? m.match(0, b.length, Option.NONE) : m.search(0, b.length, Option.NONE);
                        if (r >= 0) {
                            hits++;
                        }
                    }
                    return hits;
                })));
                peers.add(Measure.peer("j.u.regex", false, warmups, reps, timed(f -> {
                    long hits = 0;
                    int k = 0;
                    for (int i = 0; i < calls; i++) {
                        String s = pool[k];
                        if (++k == pool.length) {
                            k = 0;
                        }
                        java.util.regex.Matcher m = c.java.matcher(s);
                        if (match ? m.lookingAt() : m.find()) {
                            hits++;
                        }
                    }
                    return hits;
                })));
                Measure.run(peers);
                section.add(cs[0], calls, peers);
                check("short-calls", cs[0], peers);
            }
        }
        CEngine.freeTextSet(set16);
        CEngine.freeTextSet(set8);
        section.printPerUnit(System.out, "ns/call");
        jniStepsSection(pool);
    }

    /** What the JNI steps of one native search cost on the short strings, each in a loop of its own. */
    void jniStepsSection(String[] pool) {
        String[] names = {"native call that does nothing", "GetStringLength", "GetStringLength+GetStringChars+Release",
            "GetStringLength+GetStringCritical+Release", "GetStringLength+GetStringRegion to the stack",
            "2 GetLongField (pattern and region handles)",
            "String.getChars to a reused char[] + GetPrimitiveArrayCritical"};
        Report.Section section = report.section("c2", "jni-steps", false, String.format(Locale.ROOT,
                "(c2) the JNI steps of one call, %,d calls over the same strings, each step alone (ns per call; ratio to the call that does nothing)",
                shortCalls));
        int calls = shortCalls;
        try (OnigRegex regex = OnigRegex.compile("x"); OnigRegion region = new OnigRegion()) {
            List<Peer> peers = new ArrayList<>();
            for (int i = 0; i < names.length; i++) {
                int step = i;
                char[] buffer = new char[256];
                peers.add(Measure.peer(names[i], false, warmups, reps, timed(f -> {
                    long sum = 0;
                    int k = 0;
                    for (int c = 0; c < calls; c++) {
                        String s = pool[k];
                        if (++k == pool.length) {
                            k = 0;
                        }
                        switch (step) {
                            case 0:
                                sum += CEngine.jniNothing(s, regex, region);
                                break;
                            case 1:
                                sum += CEngine.jniLength(s, regex, region);
                                break;
                            case 2:
                                sum += CEngine.jniChars(s, regex, region);
                                break;
                            case 3:
                                sum += CEngine.jniCritical(s, regex, region);
                                break;
                            case 4:
                                sum += CEngine.jniRegion(s, regex, region);
                                break;
                            case 5:
                                sum += CEngine.jniHandles(s, regex, region);
                                break;
                            default:
                                s.getChars(0, s.length(), buffer, 0);
                                sum += CEngine.jniArrayCritical(buffer, s.length());
                                break;
                        }
                    }
                    return sum > 0 ? calls : 0;
                })));
            }
            Measure.run(peers);
            section.add("short strings", calls, peers);
        }
        section.printSteps(System.out, "ns/call");
    }

    // ------------------------------------------------------------------------------------------
    // (d) split
    // ------------------------------------------------------------------------------------------

    void splitSection() {
        String longLine = corpus.replace('\n', ' ');
        String eighth = Corpus.join(lines, 0, lines.size() / 8).replace('\n', ' ');
        String[] shortLines = lines.toArray(new String[0]);
        Report.Section section = report.section("d", "split", false, String.format(Locale.ROOT,
                "(d) split: one line of %,d chars (and its first 1/8), and %,d lines one by one; ratio to the C engine's find-all of the cuts",
                longLine.length(), shortLines.length));
        long setLines = CEngine.textSet(shortLines, false);
        long setLines8 = CEngine.textSet(shortLines, true);
        for (String[] p : SPLIT_PATTERNS) {
            try (Compiled c = new Compiled(p[0], p[1])) {
                // Both sizes in one round-robin, so that their ns per char compare.
                String[] names = {"one line 1/8", "one line"};
                String[] texts = {eighth, longLine};
                List<Subject> subjects = new ArrayList<>();
                List<List<Peer>> groups = new ArrayList<>();
                List<Peer> all = new ArrayList<>();
                try {
                    for (String text : texts) {
                        Subject s = new Subject(text);
                        subjects.add(s);
                        long[] out = new long[1];
                        List<Peer> peers = new ArrayList<>();
                        peers.add(Measure.peer("C UTF-16 cuts", true, warmups, reps, found -> {
                            long ns = CEngine.findAll(c.c16, s.c16, out);
                            found.count = out[0];
                            return ns;
                        }));
                        peers.add(Measure.peer("C UTF-8 cuts", true, warmups, reps, found -> {
                            long ns = CEngine.findAll(c.c8, s.c8, out);
                            found.count = out[0];
                            return ns;
                        }));
                        peers.add(Measure.peer("j.u.regex cuts", false, warmups, reps, timed(f -> javaFindAll(c.java, text))));
                        peers.add(Measure.peer("vexmar split", false, warmups, reps, timed(f -> c.vexmar.split(text, 0).size())));
                        peers.add(Measure.peer("Pattern.split", false, warmups, reps, timed(f -> c.java.split(text).length)));
                        peers.add(Measure.peer("scan+substring", false, warmups, reps, timed(f -> splitByScan(c.vexmar, text).size())));
                        groups.add(peers);
                        all.addAll(peers);
                    }
                    Measure.run(all);
                    for (int k = 0; k < texts.length; k++) {
                        section.add(p[0] + " " + names[k], texts[k].length(), groups.get(k));
                    }
                } finally {
                    subjects.forEach(Subject::close);
                }
                long[] out = new long[1];
                List<Peer> peers = new ArrayList<>();
                peers.add(Measure.peer("C UTF-16 cuts", true, warmups, reps, found -> {
                    long ns = CEngine.findAllSet(c.c16, setLines, out);
                    found.count = out[0];
                    return ns;
                }));
                peers.add(Measure.peer("C UTF-8 cuts", true, warmups, reps, found -> {
                    long ns = CEngine.findAllSet(c.c8, setLines8, out);
                    found.count = out[0];
                    return ns;
                }));
                peers.add(Measure.peer("j.u.regex cuts", false, warmups, reps, timed(f -> {
                    long n = 0;
                    for (String line : shortLines) {
                        n += javaFindAll(c.java, line);
                    }
                    return n;
                })));
                peers.add(Measure.peer("vexmar split", false, warmups, reps, timed(f -> {
                    long n = 0;
                    for (String line : shortLines) {
                        n += c.vexmar.split(line, 0).size();
                    }
                    return n;
                })));
                peers.add(Measure.peer("Pattern.split", false, warmups, reps, timed(f -> {
                    long n = 0;
                    for (String line : shortLines) {
                        n += c.java.split(line).length;
                    }
                    return n;
                })));
                peers.add(Measure.peer("scan+substring", false, warmups, reps, timed(f -> {
                    long n = 0;
                    for (String line : shortLines) {
                        n += splitByScan(c.vexmar, line).size();
                    }
                    return n;
                })));
                Measure.run(peers);
                section.add(p[0] + " lines", corpus.length(), peers);
            }
        }
        CEngine.freeTextSet(setLines);
        CEngine.freeTextSet(setLines8);
        section.print(System.out);
        section.printCounts(System.out, "matches (cuts) or pieces");
    }

    /**
     * What a split built in Java on the bulk scan would cost: every match's bounds from one native
     * call (the UTF-8 path), then the pieces between them as substrings (trailing empty pieces kept).
     */
    static List<String> splitByScan(OnigRegex regex, String s) {
        int[] bounds = BenchAccess.scanAllUtf8(regex, s);
        int stride = 2 * bounds[1];
        List<String> pieces = new ArrayList<>();
        int from = 0;
        for (int i = 2; i < bounds.length; i += stride) {
            pieces.add(s.substring(from, bounds[i]));
            from = bounds[i + 1];
        }
        pieces.add(s.substring(from));
        return pieces;
    }

    // ------------------------------------------------------------------------------------------
    // (e) compilation
    // ------------------------------------------------------------------------------------------

    void compileSection() {
        int n = compileLoops;
        Report.Section section = report.section("e", "compile", false, String.format(Locale.ROOT,
                "(e) compilation: %,d compilations (and releases) per run (µs per compilation; ratio to C UTF-16)", n));
        for (String[] p : PATTERNS) {
            String pattern = p[1];
            byte[] utf8 = pattern.getBytes(StandardCharsets.UTF_8);
            List<Peer> peers = new ArrayList<>();
            peers.add(Measure.peer("C UTF-16", true, warmups, reps, found -> {
                found.count = n;
                return CEngine.compileLoop(pattern, 0, false, n);
            }));
            peers.add(Measure.peer("C UTF-8", true, warmups, reps, found -> {
                found.count = n;
                return CEngine.compileLoop(pattern, 0, true, n);
            }));
            peers.add(Measure.peer("compile", true, warmups, reps, timed(f -> {
                for (int i = 0; i < n; i++) {
                    OnigRegex.compile(pattern).close();
                }
                return n;
            })));
            peers.add(Measure.peer("compile+twin", true, warmups, reps, timed(f -> {
                for (int i = 0; i < n; i++) {
                    try (OnigRegex r = OnigRegex.compile(pattern)) {
                        BenchAccess.compileUtf8Twin(r);
                    }
                }
                return n;
            })));
            peers.add(Measure.peer("joni", false, warmups, reps, timed(f -> {
                long sum = 0;
                for (int i = 0; i < n; i++) {
                    sum += new Regex(utf8, 0, utf8.length, Option.NONE, UTF8Encoding.INSTANCE, JONI_RUBY).numberOfCaptures();
                }
                return sum >= 0 ? n : 0;
            })));
            peers.add(Measure.peer("Pattern.compile", false, warmups, reps, timed(f -> {
                long sum = 0;
                for (int i = 0; i < n; i++) {
                    sum += Pattern.compile(pattern, Pattern.UNICODE_CHARACTER_CLASS).flags();
                }
                return sum >= 0 ? n : 0;
            })));
            Measure.run(peers);
            section.add(p[0], n, peers);
        }
        section.printPerUnit(System.out, "µs/compile");
    }

    // ------------------------------------------------------------------------------------------
    // (f) phases of a bulk call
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
        section.add("corpus", corpus.length(), peers);
        section.printSteps(System.out, "ns/char");
    }

    /** A growing int array, as a caller keeps match bounds. */
    static final class IntList {
        int[] data = new int[64];
        int size;

        void add(int v) {
            if (size == data.length) {
                data = Arrays.copyOf(data, size * 2);
            }
            data[size++] = v;
        }
    }
}
