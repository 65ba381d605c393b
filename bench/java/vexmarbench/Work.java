package vexmarbench;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.SplittableRandom;
import java.util.function.ToLongFunction;
import java.util.regex.Pattern;

import org.jcodings.specific.UTF8Encoding;
import org.joni.Option;
import org.joni.Regex;
import org.joni.Syntax;

import vexmar.BenchAccess;
import vexmar.OnigPattern;
import vexmar.OnigRegex;
import vexmar.OnigRegion;
import vexmar.OnigSyntaxType;

/**
 * The work of the Java-side peers and the data it runs on. The JMH benchmarks (bench/jmh) time these
 * methods; the runner ({@link Bench}) calls the same methods once to check what they find against
 * the engine in C. Every method returns what it found (matches, hits, pieces) so that neither the
 * JIT nor a reader can take it for dead code.
 */
public final class Work {
    static final long SEED = 20240601L;

    /** The find-all patterns, Ruby syntax; java.util.regex reads the same text. Key (a JMH parameter), name, pattern. */
    static final String[][] PATTERNS = {
        {"email", "e-mail", "[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+"},
        {"uri", "URI", "[\\w]+://[^/\\s?#]+[^\\s?#]+(?:\\?[^\\s#]*)?(?:#[^\\s]*)?"},
        {"ipv4", "IPv4", "(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)"},
        {"literal", "literal word", "harbour"},
        {"icase", "case-insensitive word", "(?i)the"},
        {"alternation", "20-word alternation", "\\b(?:river|lantern|meadow|granite|orchard|compass|thunder|velvet|mirror|candle"
                + "|silver|winter|garden|engine|signal|bridge|forest|market|letter|window)\\b"},
        {"backref", "back-reference", "\\b(\\w+)\\s+\\1\\b"},
    };

    /** The short-call cases: key, name, pattern, onig_search or onig_match at 0. */
    static final String[][] SHORT_CASES = {
        {"email", "onig_search e-mail", PATTERNS[0][2], "search"},
        {"literal", "onig_search literal word", PATTERNS[3][2], "search"},
        {"word", "onig_match \\w+ at 0", "\\w+", "match"},
    };

    /** The split patterns: key, name, pattern. */
    static final String[][] SPLIT_PATTERNS = {
        {"ws", "\\s+", "\\s+"},
        {"punct", "[,;.]\\s+", "[,;.]\\s+"},
    };

    /** The texts a split cuts: key, name. */
    static final String[][] SPLIT_TEXTS = {
        {"eighth", "one line 1/8"},
        {"line", "one line"},
        {"lines", "lines"},
    };

    /** The search loop stops here: a caller's loop that copies the whole text per call can take minutes. */
    static final long LOOP_DEADLINE_NS = 3_000_000_000L;

    /**
     * joni's Ruby syntax as Oniguruma's: joni follows Ruby in making \w, \d, \s, \b and POSIX
     * brackets ASCII-only (ASCII_RANGE among the syntax's options), Oniguruma's Ruby syntax does not;
     * without that option both engines find the same matches.
     */
    static final Syntax JONI_RUBY = new Syntax("RUBY", Syntax.RUBY.op, Syntax.RUBY.op2, Syntax.RUBY.op3,
            Syntax.RUBY.behavior, Syntax.RUBY.options & ~Option.ASCII_RANGE, Syntax.RUBY.metaCharTable);

    private Work() {
    }

    /** How much work a run does: the full run's or the smoke run's (which only keeps the code working). */
    static final class Scale {
        final boolean smoke;
        final int corpusChars;
        final int shortCalls;
        final int shortPool;
        final int compileLoops;

        private Scale(boolean smoke) {
            this.smoke = smoke;
            corpusChars = smoke ? 40_000 : 6_300_000;
            shortCalls = smoke ? 10_000 : 1_000_000;
            shortPool = smoke ? 500 : 10_000;
            compileLoops = smoke ? 5 : 1_000;
        }

        /** {@code mode}: "full" or "smoke", the JMH parameter of every benchmark. */
        static Scale of(String mode) {
            switch (mode) {
                case "full":
                    return new Scale(false);
                case "smoke":
                    return new Scale(true);
                default:
                    throw new IllegalArgumentException("mode is full or smoke, not " + mode);
            }
        }

        String mode() {
            return smoke ? "smoke" : "full";
        }
    }

    static String[] row(String[][] table, String key) {
        for (String[] r : table) {
            if (r[0].equals(key)) {
                return r;
            }
        }
        throw new IllegalArgumentException("no case " + key);
    }

    // ------------------------------------------------------------------------------------------
    // The data
    // ------------------------------------------------------------------------------------------

    static List<String> lines(Scale scale) {
        return Corpus.lines(SEED, scale.corpusChars);
    }

    /** The first 1/divisor of the lines (all of them for 1), joined. */
    static String prefix(List<String> lines, int divisor) {
        return Corpus.join(lines, 0, lines.size() / divisor);
    }

    /** A split's subjects: one line (newlines made spaces), its first 1/8, or the lines one by one. */
    static String[] splitTexts(List<String> lines, String key) {
        switch (key) {
            case "eighth":
                return new String[] {prefix(lines, 8).replace('\n', ' ')};
            case "line":
                return new String[] {prefix(lines, 1).replace('\n', ' ')};
            case "lines":
                return lines.toArray(new String[0]);
            default:
                throw new IllegalArgumentException("no split text " + key);
        }
    }

    /** Substrings of the corpus of 10-100 chars, never cutting a surrogate pair. */
    static String[] shortStrings(String corpus, int n) {
        SplittableRandom random = new SplittableRandom(SEED + 1);
        String[] pool = new String[n];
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

    static byte[][] utf8(String[] strings) {
        byte[][] b = new byte[strings.length][];
        for (int i = 0; i < strings.length; i++) {
            b[i] = strings[i].getBytes(StandardCharsets.UTF_8);
        }
        return b;
    }

    /** One pattern compiled by every Java-side engine; the UTF-8 twin is compiled before any timing. */
    static final class Engines implements AutoCloseable {
        final OnigRegex vexmar;
        /** The same pattern, options and syntax for the java.util.regex-style API. */
        final OnigPattern vexmarPattern;
        final Regex joni;
        final Regex joniAscii;
        final Pattern java;

        Engines(String name, String pattern) {
            vexmar = OnigRegex.compile(pattern);
            vexmarPattern = OnigPattern.compile(pattern, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY);
            byte[] p = pattern.getBytes(StandardCharsets.UTF_8);
            joni = new Regex(p, 0, p.length, Option.NONE, UTF8Encoding.INSTANCE, JONI_RUBY);
            joniAscii = new Regex(p, 0, p.length, Option.NONE, UTF8Encoding.INSTANCE, Syntax.RUBY);
            java = Pattern.compile(pattern, Pattern.UNICODE_CHARACTER_CLASS);
            if (!BenchAccess.compileUtf8Twin(vexmar)) {
                vexmar.close();
                throw new IllegalStateException(name + " has no UTF-8 twin: the fast path would not run");
            }
        }

        @Override
        public void close() {
            vexmar.close();
            vexmarPattern.close();
        }
    }

    // ------------------------------------------------------------------------------------------
    // (a) and (b): find every match
    // ------------------------------------------------------------------------------------------

    static long findAll(OnigRegex regex, String s) {
        return regex.findAll(s).size();
    }

    static long count(OnigRegex regex, String s) {
        return regex.count(s);
    }

    /** findAll over UTF-8 in a direct buffer, searched in place. */
    static long findAllBytes(OnigRegex regex, java.nio.ByteBuffer direct) {
        return regex.findAll(direct).size();
    }

    /** findAll on a text kept on the native side, made once before the runs. */
    static long findAllCached(OnigRegex regex, vexmar.OnigString cached) {
        return regex.findAll(cached).size();
    }

    /** The find() loop a java.util.regex user writes. */
    static long matcherFind(vexmar.OnigPattern pattern, String s) {
        long n = 0;
        try (vexmar.OnigMatcher m = pattern.matcher(s)) {
            while (m.find()) {
                n++;
            }
        }
        return n;
    }

    /** Every match as a stream of results. */
    static long results(vexmar.OnigPattern pattern, String s) {
        try (java.util.stream.Stream<java.util.regex.MatchResult> results = pattern.results(s)) {
            return results.count();
        }
    }

    /** findAll on a text made native for this one call, and released. */
    static long newOnigStringFindAll(OnigRegex regex, String s) {
        try (vexmar.OnigString text = new vexmar.OnigString(s)) {
            return regex.findAll(text).size();
        }
    }

    /** UTF-8 in a direct buffer of its own. */
    static java.nio.ByteBuffer direct(byte[] utf8) {
        return java.nio.ByteBuffer.allocateDirect(utf8.length).put(utf8).flip();
    }

    static long scanUtf8(OnigRegex regex, String s) {
        return matchesIn(BenchAccess.scanAllUtf8(regex, s));
    }

    static long scanUtf16(OnigRegex regex, String s) {
        return matchesIn(BenchAccess.scanAllUtf16(regex, s));
    }

    static long matchesIn(int[] bounds) {
        if (bounds[0] < 0) {
            throw new IllegalStateException("engine error " + bounds[0]);
        }
        return (bounds.length - 2) / (2 * bounds[1]);
    }

    /**
     * The loop a caller writes with one onig_search per match, keeping every group's bounds; stops
     * after {@code deadlineNs} and then sets {@code found.partial}.
     */
    static long searchLoop(OnigRegex regex, String s, long deadlineNs, Measure.Found found) {
        long deadline = System.nanoTime() + deadlineNs;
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

    // ------------------------------------------------------------------------------------------
    // (c) many short calls, (c2) their JNI steps
    // ------------------------------------------------------------------------------------------

    /** {@code calls} onig_search (whole string) or onig_match (at 0) calls cycling over the pool; returns the hits. */
    static long shortVexmar(OnigRegex regex, OnigRegion region, String[] pool, int calls, boolean match) {
        long hits = 0;
        int k = 0;
        for (int i = 0; i < calls; i++) {
            String s = pool[k];
            if (++k == pool.length) {
                k = 0;
            }
            int len = s.length();
            int r = match ? regex.onig_match(s, len, 0, region, 0) : regex.onig_search(s, len, 0, len, region, 0);
            if (r >= 0) {
                hits++;
            }
        }
        return hits;
    }

    static long shortJoni(Regex regex, byte[][] pool, int calls, boolean match) {
        long hits = 0;
        int k = 0;
        for (int i = 0; i < calls; i++) {
            byte[] b = pool[k];
            if (++k == pool.length) {
                k = 0;
            }
            org.joni.Matcher m = regex.matcher(b);
            int r = match ? m.match(0, b.length, Option.NONE) : m.search(0, b.length, Option.NONE);
            if (r >= 0) {
                hits++;
            }
        }
        return hits;
    }

    static long shortJava(Pattern p, String[] pool, int calls, boolean match) {
        long hits = 0;
        int k = 0;
        for (int i = 0; i < calls; i++) {
            String s = pool[k];
            if (++k == pool.length) {
                k = 0;
            }
            java.util.regex.Matcher m = p.matcher(s);
            if (match ? m.lookingAt() : m.find()) {
                hits++;
            }
        }
        return hits;
    }

    /** The JNI steps of one native search, each measured alone (the order of {@link #jniStep}). */
    static final String[] JNI_STEPS = {"native call that does nothing", "GetStringLength", "GetStringLength+GetStringChars+Release",
        "GetStringLength+GetStringCritical+Release", "GetStringLength+GetStringRegion to the stack",
        "2 GetLongField (pattern and region handles)",
        "String.getChars to a reused char[] + GetPrimitiveArrayCritical"};

    /** {@code calls} calls of JNI step {@code step} cycling over the pool; returns {@code calls} once the steps ran. */
    static long jniStep(int step, String[] pool, int calls, OnigRegex regex, OnigRegion region, char[] buffer) {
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
    }

    // ------------------------------------------------------------------------------------------
    // (d) split: every method takes the texts a case cuts (one, or the lines one by one) and returns the pieces
    // ------------------------------------------------------------------------------------------

    /** The sum of {@code each} over the texts; in a JMH fork only one benchmark calls it, so the call stays monomorphic. */
    private static long overTexts(String[] texts, ToLongFunction<String> each) {
        long n = 0;
        for (String t : texts) {
            n += each.applyAsLong(t);
        }
        return n;
    }

    static long vexmarSplit(OnigRegex regex, String[] texts) {
        return overTexts(texts, t -> regex.split(t, 0).size());
    }

    static long patternSplit(Pattern p, String[] texts) {
        return overTexts(texts, t -> p.split(t).length);
    }

    /** java.util.regex's find-all of the cuts, for reference; returns the matches. */
    static long javaCuts(Pattern p, String[] texts) {
        return overTexts(texts, t -> javaFindAll(p, t));
    }

    static long scanSubstring(OnigRegex regex, String[] texts) {
        return overTexts(texts, t -> splitByScan(regex, t).size());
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
    // (e) compilation: n compilations (and releases); each returns n
    // ------------------------------------------------------------------------------------------

    static long compile(String pattern, int n) {
        for (int i = 0; i < n; i++) {
            OnigRegex.compile(pattern).close();
        }
        return n;
    }

    static long compileWithTwin(String pattern, int n) {
        for (int i = 0; i < n; i++) {
            try (OnigRegex r = OnigRegex.compile(pattern)) {
                BenchAccess.compileUtf8Twin(r);
            }
        }
        return n;
    }

    static long joniCompile(byte[] pattern, int n) {
        long sum = 0;
        for (int i = 0; i < n; i++) {
            sum += new Regex(pattern, 0, pattern.length, Option.NONE, UTF8Encoding.INSTANCE, JONI_RUBY).numberOfCaptures();
        }
        return sum >= 0 ? n : 0;
    }

    static long javaCompile(String pattern, int n) {
        long sum = 0;
        for (int i = 0; i < n; i++) {
            sum += Pattern.compile(pattern, Pattern.UNICODE_CHARACTER_CLASS).flags();
        }
        return sum >= 0 ? n : 0;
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
