package vexmartok;

import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

import org.joni.exception.JOniException;

import vexmar.OnigException;
import vexmar.OnigLine;
import vexmar.OnigScanner;
import vexmar.OnigScannerMatch;
import vexmar.OnigString;

/**
 * Replays tokenizer traces on vexmar's OnigScanner and on joni driven as TM4E drives it, in one
 * JVM, the peers round-robin: joni, vexmar with an OnigString per line, and vexmar with OnigLines.
 * Scanners are made before timing; each line's subject is made (or reset) and released where the
 * tokenizer made and disposed it. The first run of each peer checks every
 * answer against the trace and writes the disagreements to MISMATCH_DIR/PEER-LANG.txt, one line a
 * call ("lang call index start end ..."), for tokenizer-replay --explain to classify.
 *
 * <pre>
 *   TokenizerReplay TRACE_DIR MISMATCH_DIR WARMUP REPS LANG...
 *   TokenizerReplay --grammars REGEX_FILE
 * </pre>
 */
public final class TokenizerReplay {
    private TokenizerReplay() {
    }

    /** One way of answering the calls of a trace. */
    abstract static class Peer {
        final String name;
        final Trace trace;
        int refused;

        Peer(String name, Trace trace) {
            this.name = name;
            this.trace = trace;
        }

        abstract void open(int string, String text);

        abstract void close(int string);

        /** @return null when nothing matches, else the index then each group's start and end */
        abstract int[] answer(int scanner, int string, int pos);

        /** @return the index plus the end of the match, or -1: enough to keep the call from being optimised away */
        abstract long find(int scanner, int string, int pos);

        long run() {
            Trace t = trace;
            long sum = 0;
            for (int e = 0; e < t.events; e++) {
                switch (t.kind[e]) {
                    case Trace.STRING -> open(t.a[e], t.texts.get(t.b[e]));
                    case Trace.DISPOSE -> close(t.a[e]);
                    default -> sum += find(t.a[e], t.b[e], t.pos[e]);
                }
            }
            return sum;
        }

        /** The run that checks every answer; returns the number of disagreements, written to {@code out}. */
        int check(String lang, PrintWriter out) {
            Trace t = trace;
            int mismatches = 0, call = 0;
            for (int e = 0; e < t.events; e++) {
                switch (t.kind[e]) {
                    case Trace.STRING -> open(t.a[e], t.texts.get(t.b[e]));
                    case Trace.DISPOSE -> close(t.a[e]);
                    default -> {
                        int[] got = answer(t.a[e], t.b[e], t.pos[e]);
                        if (!same(t, e, got)) {
                            mismatches++;
                            StringBuilder sb = new StringBuilder(lang).append(' ').append(call).append(' ');
                            if (got == null) {
                                sb.append(-1);
                            } else {
                                for (int i = 0; i < got.length; i++) {
                                    sb.append(i == 0 ? "" : " ").append(got[i]);
                                }
                            }
                            out.println(sb);
                        }
                        call++;
                    }
                }
            }
            return mismatches;
        }

        private static boolean same(Trace t, int e, int[] got) {
            if (got == null || t.index[e] < 0) {
                return got == null && t.index[e] < 0;
            }
            if (got[0] != t.index[e] || got.length != 1 + 2 * t.capCount[e]) {
                return false;
            }
            return Arrays.equals(got, 1, got.length, t.caps, t.capOff[e], t.capOff[e] + 2 * t.capCount[e]);
        }

        abstract void release();
    }

    /**
     * vexmar's OnigScanner. With {@code perLine}, each line's subject is a new OnigString, made and
     * closed where the tokenizer made and disposed its string; otherwise it is an OnigLine reset to
     * the line, taken from the lines that the tokenizer's disposed strings gave back (a tokenizer
     * keeps one at hand).
     */
    static final class Vexmar extends Peer {
        private final OnigScanner[] scanners;
        private final boolean perLine;
        private final OnigString[] strings;
        private final OnigLine[] lines;
        private final ArrayDeque<OnigLine> spare = new ArrayDeque<>();

        Vexmar(Trace t, boolean perLine) {
            super(perLine ? "vexmar (OnigString per line)" : "vexmar", t);
            this.perLine = perLine;
            scanners = new OnigScanner[t.scanners.size()];
            for (int i = 0; i < scanners.length; i++) {
                scanners[i] = new OnigScanner(compilable(t.scanners.get(i)));
            }
            strings = new OnigString[perLine ? t.strings : 0];
            lines = new OnigLine[perLine ? 0 : t.strings];
        }

        /** The patterns, with each one the engine refuses replaced by one that never matches. */
        private String[] compilable(String[] patterns) {
            String[] out = patterns.clone();
            for (int i = 0; i < out.length; i++) {
                try {
                    new OnigScanner(new String[] {out[i]}).close();
                } catch (OnigException e) {
                    out[i] = "(?!)";
                    refused++;
                }
            }
            return out;
        }

        @Override
        void open(int string, String text) {
            if (perLine) {
                strings[string] = new OnigString(text);
            } else {
                OnigLine line = spare.poll();
                lines[string] = line == null ? new OnigLine(text) : line.reset(text);
            }
        }

        @Override
        void close(int string) {
            if (perLine) {
                strings[string].close();
                strings[string] = null;
            } else {
                spare.push(lines[string]);
                lines[string] = null;
            }
        }

        private OnigScannerMatch search(int scanner, int string, int pos) {
            return perLine ? scanners[scanner].findNextMatch(strings[string], pos)
                    : scanners[scanner].findNextMatch(lines[string], pos);
        }

        @Override
        int[] answer(int scanner, int string, int pos) {
            OnigScannerMatch m = search(scanner, string, pos);
            if (m == null) {
                return null;
            }
            int[] out = new int[1 + 2 * (m.groupCount() + 1)];
            out[0] = m.index();
            for (int g = 0; g <= m.groupCount(); g++) {
                out[1 + 2 * g] = m.start(g);
                out[2 + 2 * g] = m.end(g);
            }
            return out;
        }

        @Override
        long find(int scanner, int string, int pos) {
            OnigScannerMatch m = search(scanner, string, pos);
            return m == null ? -1 : m.index() + m.end(0);
        }

        @Override
        void release() {
            for (OnigScanner s : scanners) {
                s.close();
            }
            spare.forEach(OnigLine::close);
            spare.clear();
        }
    }

    static final class Joni extends Peer {
        private final TmJoni.Scanner[] scanners;
        private final TmJoni.Str[] strings;

        Joni(Trace t) {
            super("joni (TM4E)", t);
            scanners = new TmJoni.Scanner[t.scanners.size()];
            for (int i = 0; i < scanners.length; i++) {
                scanners[i] = new TmJoni.Scanner(t.scanners.get(i));
                refused += scanners[i].refused;
            }
            strings = new TmJoni.Str[t.strings];
        }

        @Override
        void open(int string, String text) {
            strings[string] = new TmJoni.Str(text);
        }

        @Override
        void close(int string) {
            strings[string] = null;
        }

        @Override
        int[] answer(int scanner, int string, int pos) {
            return scanners[scanner].findNextMatch(strings[string], pos);
        }

        @Override
        long find(int scanner, int string, int pos) {
            int[] r = scanners[scanner].findNextMatch(strings[string], pos);
            return r == null ? -1 : r[0] + r[2];
        }

        @Override
        void release() {
        }
    }

    public static void main(String[] args) throws IOException {
        if (args.length == 2 && args[0].equals("--grammars")) {
            grammars(Path.of(args[1]));
            return;
        }
        if (args.length < 5) {
            throw new IllegalArgumentException("usage: TokenizerReplay TRACE_DIR MISMATCH_DIR WARMUP REPS LANG...");
        }
        Path dir = Path.of(args[0]), mismatchDir = Path.of(args[1]);
        int warmup = Integer.parseInt(args[2]), reps = Integer.parseInt(args[3]);
        Files.createDirectories(mismatchDir);
        for (String lang : Arrays.asList(args).subList(4, args.length)) {
            Trace t = Trace.read(dir.resolve(lang + ".trace.gz"));
            List<Peer> peers = List.of(new Joni(t), new Vexmar(t, true), new Vexmar(t, false));
            long[] sums = new long[peers.size()];
            int[] mismatches = new int[peers.size()];
            for (int i = 0; i < peers.size(); i++) {
                Peer peer = peers.get(i);
                Path file = mismatchDir.resolve(peer.name.toLowerCase(java.util.Locale.ROOT).replaceAll("[^a-z0-9]+", "") + "-" + lang + ".txt");
                try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(file, StandardCharsets.UTF_8))) {
                    mismatches[i] = peer.check(lang, out);
                }
            }
            for (int w = 1; w < warmup; w++) {
                for (Peer peer : peers) {
                    peer.run();
                }
            }
            double[][] runs = new double[peers.size()][reps];
            for (int r = 0; r < reps; r++) {
                for (int i = 0; i < peers.size(); i++) {
                    long t0 = System.nanoTime();
                    long sum = peers.get(i).run();
                    runs[i][r] = (System.nanoTime() - t0) / 1e6;
                    if (r > 0 && sum != sums[i]) {
                        throw new IllegalStateException(peers.get(i).name + " " + lang + ": answers changed between runs");
                    }
                    sums[i] = sum;
                }
            }
            for (int i = 0; i < peers.size(); i++) {
                double[] sorted = runs[i].clone();
                Arrays.sort(sorted);
                StringBuilder rs = new StringBuilder();
                for (double x : runs[i]) {
                    rs.append(rs.length() == 0 ? "" : ",").append(String.format("%.3f", x));
                }
                System.out.printf("{\"peer\":\"%s\",\"lang\":\"%s\",\"calls\":%d,\"median_ms\":%.3f,\"runs\":[%s],\"refused\":%d,\"mismatches\":%d}%n",
                        peers.get(i).name, lang, t.calls, reps == 0 ? 0.0 : sorted[reps / 2], rs, peers.get(i).refused, mismatches[i]);
                peers.get(i).release();
            }
            System.out.flush();
        }
    }

    /**
     * Compiles every regex of the grammar list (gen-trace.mjs: one single-pattern scanner record a
     * regex, then a text record with "ok" or vscode-oniguruma's error) in vexmar's OnigScanner and in
     * joni as TM4E compiles it.
     */
    private static void grammars(Path file) throws IOException {
        Trace t = Trace.read(file);
        int n = t.scanners.size(), vexmarOk = 0, joniOk = 0, vscodeOk = 0, onlyVscode = 0, onlyVexmar = 0;
        Map<String, Integer> vexmarErrors = new TreeMap<>(), joniErrors = new TreeMap<>();
        List<String> onlyVscodeExamples = new ArrayList<>();
        for (int i = 0; i < n; i++) {
            String pattern = t.scanners.get(i)[0];
            boolean vscode = t.texts.get(i).equals("ok");
            boolean vx;
            try {
                new OnigScanner(new String[] {pattern}).close();
                vx = true;
            } catch (OnigException e) {
                vx = false;
                // The message's first line is the engine's; the pattern follows it.
                vexmarErrors.merge(e.getMessage().replaceFirst("^pattern 0: ", "").lines().findFirst().orElse(""), 1, Integer::sum);
            }
            try {
                new TmJoni.RegExp(pattern);
                joniOk++;
            } catch (JOniException e) {
                joniErrors.merge(String.valueOf(e.getMessage()), 1, Integer::sum);
            }
            vexmarOk += vx ? 1 : 0;
            vscodeOk += vscode ? 1 : 0;
            if (vscode && !vx) {
                onlyVscode++;
                if (onlyVscodeExamples.size() < 3) {
                    onlyVscodeExamples.add(pattern.length() > 100 ? pattern.substring(0, 100) + "..." : pattern);
                }
            }
            onlyVexmar += vx && !vscode ? 1 : 0;
        }
        System.out.printf("{\"regexes\":%d,\"vscode_oniguruma\":%d,\"vexmar\":%d,\"joni\":%d,\"vscode_not_vexmar\":%d,\"vexmar_not_vscode\":%d,"
                + "\"vexmar_errors\":%s,\"joni_errors\":%s,\"vscode_not_vexmar_examples\":%s}%n",
                n, vscodeOk, vexmarOk, joniOk, onlyVscode, onlyVexmar, json(vexmarErrors), json(joniErrors), json(onlyVscodeExamples));
    }

    private static String json(Object o) {
        if (o instanceof Map<?, ?> m) {
            StringBuilder sb = new StringBuilder("{");
            m.forEach((k, v) -> sb.append(sb.length() > 1 ? "," : "").append(json(k)).append(':').append(v));
            return sb.append('}').toString();
        }
        if (o instanceof List<?> l) {
            StringBuilder sb = new StringBuilder("[");
            l.forEach(x -> sb.append(sb.length() > 1 ? "," : "").append(json(x)));
            return sb.append(']').toString();
        }
        StringBuilder sb = new StringBuilder("\"");
        for (char c : o.toString().toCharArray()) {
            if (c == '"' || c == '\\') {
                sb.append('\\').append(c);
            } else if (c < 0x20 || c > 0x7e) {
                sb.append(String.format("\\u%04x", (int) c));
            } else {
                sb.append(c);
            }
        }
        return sb.append('"').toString();
    }
}
