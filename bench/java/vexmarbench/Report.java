package vexmarbench;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

import vexmar.OnigRegex;

import vexmarbench.Measure.Peer;

/** The figures of a run: tables for a person, JSON for a program, and the targets checked against them. */
final class Report {
    /** The figures of one peer in one case. */
    static final class Cell {
        final String peer;
        final long medianNs;
        final long minNs;
        final int runs;
        final long count;
        final boolean partial;
        final boolean sameEngine;
        final long[] samples;
        final int[] rounds;

        Cell(Peer p) {
            samples = p.samples.stream().mapToLong(Long::longValue).toArray();
            rounds = p.rounds.stream().mapToInt(Integer::intValue).toArray();
            peer = p.name;
            medianNs = p.median();
            minNs = p.min();
            runs = p.samples.size();
            count = p.count;
            partial = p.partial;
            sameEngine = p.sameEngine;
        }
    }

    /** One case: its peers, the first of which is the baseline. */
    static final class Row {
        final String name;
        final String sub;
        final long units;
        final List<Cell> cells = new ArrayList<>();

        Row(String name, String sub, long units) {
            this.name = name;
            this.sub = sub;
            this.units = units;
        }

        Cell baseline() {
            return cells.get(0);
        }

        Cell cell(String peer) {
            for (Cell c : cells) {
                if (c.peer.equals(peer)) {
                    return c;
                }
            }
            return null;
        }

        double ratio(Cell c) {
            return c == baseline() ? 1.0 : paired(c, units, baseline(), units);
        }

        String label() {
            return sub == null ? name : name + " @" + sub;
        }
    }

    final class Section {
        final String id;
        final String key;
        final String title;
        /** The peers do the same work, so their counts must agree. */
        final boolean compareCounts;
        final List<Row> rows = new ArrayList<>();

        Section(String id, String key, String title, boolean compareCounts) {
            this.id = id;
            this.key = key;
            this.title = title;
            this.compareCounts = compareCounts;
        }

        void add(String name, long units, List<Peer> peers) {
            add(name, null, units, peers);
        }

        void add(String name, String sub, long units, List<Peer> peers) {
            Row row = new Row(name, sub, units);
            for (Peer p : peers) {
                row.cells.add(new Cell(p));
            }
            rows.add(row);
        }

        /** A case measured in another section of this run, for the peers named. */
        void addFrom(Row source, String sub, List<String> peers) {
            Row row = new Row(source.name, sub, source.units);
            for (String p : peers) {
                row.cells.add(source.cell(p));
            }
            rows.add(row);
        }

        Row row(String name, String sub) {
            for (Row r : rows) {
                if (r.name.equals(name) && (sub == null ? r.sub == null : sub.equals(r.sub))) {
                    return r;
                }
            }
            return null;
        }

        /** Ratios to the baseline (whose own median is shown in ms), then every median in ms. */
        void print(PrintStream out) {
            out.println(title);
            List<String> peers = peerNames();
            Table t = new Table("case", "chars", "matches", peers.get(0) + " ms");
            for (int i = 1; i < peers.size(); i++) {
                t.header(peers.get(i));
            }
            for (Row r : rows) {
                List<String> line = new ArrayList<>();
                line.add(r.label());
                line.add(String.format(Locale.ROOT, "%,d", r.units));
                line.add(String.format(Locale.ROOT, "%,d", r.baseline().count));
                line.add(ms(r.baseline().medianNs));
                for (int i = 1; i < peers.size(); i++) {
                    Cell c = r.cell(peers.get(i));
                    line.add(c == null ? "" : ratioText(r, c));
                }
                t.row(line);
            }
            t.print(out);
            out.println("  (ratios: the peer's median ÷ " + peers.get(0) + "'s, both of this run; paired by round between peers timed"
                    + " round-robin here (the engine in C);"
                    + " '>' a lower bound, the peer stopped at its deadline; '*' a different match count, see notes)");
            Table abs = new Table("case");
            for (String p : peers) {
                abs.header(p);
            }
            for (Row r : rows) {
                List<String> line = new ArrayList<>();
                line.add(r.label());
                for (String p : peers) {
                    Cell c = r.cell(p);
                    line.add(c == null ? "" : (c.partial ? ">" : "") + ms(c.medianNs));
                }
                abs.row(line);
            }
            out.println("  medians in ms:");
            abs.print(out);
            printNotes(out);
            out.println();
        }

        /** Each cell: median per unit (call, compilation) and the ratio to the baseline. */
        void printPerUnit(PrintStream out, String unit) {
            out.println(title);
            List<String> peers = peerNames();
            Table t = new Table("case", "hits");
            for (String p : peers) {
                t.header(p);
            }
            for (Row r : rows) {
                List<String> line = new ArrayList<>();
                line.add(r.label());
                line.add(String.format(Locale.ROOT, "%,d", r.baseline().count));
                for (String p : peers) {
                    Cell c = r.cell(p);
                    line.add(c == null ? "" : String.format(Locale.ROOT, "%s (%s)", perUnit(c.medianNs, r.units, unit), ratioText(r, c)));
                }
                t.row(line);
            }
            t.print(out);
            out.println("  (" + unit + " (ratio to " + peers.get(0) + " of this run))");
            printNotes(out);
            out.println();
        }

        void printCounts(PrintStream out, String label) {
            out.println("  " + label + ":");
            List<String> peers = peerNames();
            Table t = new Table("case");
            for (String p : peers) {
                t.header(p);
            }
            for (Row r : rows) {
                List<String> line = new ArrayList<>();
                line.add(r.label());
                for (String p : peers) {
                    Cell c = r.cell(p);
                    line.add(c == null ? "" : String.format(Locale.ROOT, "%,d", c.count));
                }
                t.row(line);
            }
            t.print(out);
            out.println();
        }

        /** One case whose peers are the steps of a whole: each step's median, per unit, and ratio to the first. */
        void printSteps(PrintStream out, String unit) {
            out.println(title);
            Row r = rows.get(0);
            Table t = new Table("step", "ms", unit, "ratio");
            for (Cell c : r.cells) {
                t.row(List.of(c.peer, ms(c.medianNs), String.format(Locale.ROOT, "%.3f", (double) c.medianNs / r.units),
                        String.format(Locale.ROOT, "%.2f", r.ratio(c))));
            }
            t.print(out);
            out.println();
        }

        String ratioText(Row r, Cell c) {
            String s = String.format(Locale.ROOT, "%.2f", r.ratio(c));
            if (c.partial) {
                s = ">" + s;
            }
            if (compareCounts && !c.partial && c.count != r.baseline().count) {
                s += "*";
            }
            return s;
        }

        private void printNotes(PrintStream out) {
            for (String n : notes) {
                if (n.startsWith(key + ":")) {
                    out.println("  note: " + n.substring(key.length() + 1).trim());
                }
            }
        }

        List<String> peerNames() {
            List<String> names = new ArrayList<>();
            for (Row r : rows) {
                for (Cell c : r.cells) {
                    if (!names.contains(c.peer)) {
                        names.add(c.peer);
                    }
                }
            }
            return names;
        }
    }

    final Map<String, Section> sections = new LinkedHashMap<>();
    final List<String> notes = new ArrayList<>();
    final List<String[]> targets = new ArrayList<>();

    Section section(String id, String key, boolean compareCounts, String title) {
        Section s = new Section(id, key, title, compareCounts);
        sections.put(key, s);
        return s;
    }

    /** A remark printed under the table of section {@code key}. */
    void note(String key, String message) {
        notes.add(key + ": " + message);
    }


    static String ms(long ns) {
        double v = ns / 1e6;
        return String.format(Locale.ROOT, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : v >= 1 ? "%.2f" : "%.3f", v);
    }

    static String perUnit(long ns, long units, String unit) {
        double v = (double) ns / units;
        if (unit.startsWith("µs")) {
            v /= 1000;
        }
        return String.format(Locale.ROOT, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : "%.2f", v);
    }

    // ------------------------------------------------------------------------------------------
    // Scaling and targets
    // ------------------------------------------------------------------------------------------

    /**
     * (a / aUnits) ÷ (b / bUnits) as the median over the rounds in which both ran of the ratio of
     * their samples: peers that ran seconds apart in one round saw the same machine load. Falls back
     * to the ratio of medians when fewer than half of a's rounds have a partner, as for every peer
     * timed by JMH (its samples have no rounds). NaN when either peer did not run.
     */
    static double paired(Cell a, long aUnits, Cell b, long bUnits) {
        if (a == null || b == null) {
            return Double.NaN;
        }
        double[] ratios = new double[a.samples.length];
        int n = 0;
        for (int i = 0; i < a.rounds.length; i++) {
            for (int j = 0; j < b.rounds.length; j++) {
                if (b.rounds[j] == a.rounds[i] && b.samples[j] > 0) {
                    ratios[n++] = ((double) a.samples[i] / aUnits) / ((double) b.samples[j] / bUnits);
                    break;
                }
            }
        }
        if (n == 0 || 2 * n < a.samples.length) {
            return ((double) a.medianNs / aUnits) / ((double) b.medianNs / bUnits);
        }
        return Measure.median(java.util.Arrays.copyOf(ratios, n));
    }

    /** (a − b) / units, paired by round as in {@link #paired}. */
    static double pairedDifference(Cell a, Cell b, long units) {
        if (a == null || b == null) {
            return Double.NaN;
        }
        double[] d = new double[a.samples.length];
        int n = 0;
        for (int i = 0; i < a.rounds.length; i++) {
            for (int j = 0; j < b.rounds.length; j++) {
                if (b.rounds[j] == a.rounds[i]) {
                    d[n++] = (double) (a.samples[i] - b.samples[j]) / units;
                    break;
                }
            }
        }
        if (n == 0 || 2 * n < a.samples.length) {
            return (double) (a.medianNs - b.medianNs) / units;
        }
        return Measure.median(java.util.Arrays.copyOf(d, n));
    }

    static double nsPerChar(Row r, String peer) {
        Cell c = r == null ? null : r.cell(peer);
        return c == null ? Double.NaN : (double) c.medianNs / r.units;
    }

    /** ns per char of {@code peer} in {@code last} ÷ that in {@code first}, paired by round. */
    static double growth(Row last, Row first, String peer) {
        return paired(last.cell(peer), last.units, first.cell(peer), first.units);
    }

    void printScaling(PrintStream out, Section s, String[] fractions) {
        out.println("  ns per char, and the growth of ns per char from 1/8 of the corpus to all of it:");
        List<String> peers = s.peerNames();
        Table t = new Table("pattern", "peer");
        t.textColumns = 2;
        for (String f : fractions) {
            t.header(f);
        }
        t.header("1 ÷ 1/8");
        List<String> names = new ArrayList<>();
        for (Row r : s.rows) {
            if (!names.contains(r.name)) {
                names.add(r.name);
            }
        }
        for (String name : names) {
            for (String p : peers) {
                Row first = s.row(name, fractions[0]);
                Row last = s.row(name, fractions[fractions.length - 1]);
                if (last.cell(p) == null || first.cell(p) == null) {
                    // Not run at both ends (a smoke run times one case of each benchmark): no growth to show.
                    continue;
                }
                List<String> line = new ArrayList<>();
                line.add(name);
                line.add(p);
                for (String f : fractions) {
                    Row r = s.row(name, f);
                    Cell c = r == null ? null : r.cell(p);
                    line.add(c == null ? "" : (c.partial ? ">" : "") + String.format(Locale.ROOT, "%.2f", nsPerChar(r, p)));
                }
                boolean partial = last.cell(p).partial || first.cell(p).partial;
                line.add((partial ? "~" : "") + String.format(Locale.ROOT, "%.2f", growth(last, first, p)));
                t.row(line);
            }
        }
        t.print(out);
        out.println("  ('~': a run stopped at its deadline, so the growth is not a measurement)");
        out.println();
    }

    /** Records a target; one whose peers did not run (a smoke run's, or --only) is left out. */
    private void target(String target, String subject, double value, double limit, boolean lowerIsBetter, String unit) {
        if (Double.isNaN(value)) {
            return;
        }
        boolean met = lowerIsBetter ? value <= limit : value >= limit;
        targets.add(new String[] {target, subject, String.format(Locale.ROOT, "%.2f%s", value, unit),
            String.format(Locale.ROOT, "%s %.2f%s", lowerIsBetter ? "≤" : "≥", limit, unit), met ? "met" : "MISSED"});
    }

    void computeTargets() {
        targets.clear();
        Section a = sections.get("find-all");
        if (a != null) {
            for (Row r : a.rows) {
                target("UTF-16 path ≤ 1.10× C UTF-16", r.name + " (scan UTF-16)", r.ratio(r.cell("scan UTF-16")), 1.10, true, "×");
            }
            for (Row r : a.rows) {
                Cell c8 = r.cell("C UTF-8");
                target("fast path ≤ 1.15× C UTF-8", r.name + " (findAll)", paired(r.cell("findAll"), 1, c8, 1), 1.15, true, "×");
                target("fast path ≤ 1.15× C UTF-8", r.name + " (count)", paired(r.cell("count"), 1, c8, 1), 1.15, true, "×");
            }
            for (Row r : a.rows) {
                target("fast path ahead of joni", r.name + " (findAll ÷ joni)", paired(r.cell("findAll"), 1, r.cell("joni"), 1), 1.0,
                        true, "×");
            }
            for (Row r : a.rows) {
                target("direct buffer ≤ 1.05× C UTF-8", r.name + " (bytes direct)",
                        paired(r.cell("bytes direct"), 1, r.cell("C UTF-8"), 1), 1.05, true, "×");
                target("search loop ≤ 1.10× C UTF-16", r.name + " (search loop)", r.ratio(r.cell("search loop")), 1.10, true, "×");
            }
        }
        Section b = sections.get("scaling");
        if (b != null) {
            List<String> names = new ArrayList<>();
            for (Row r : b.rows) {
                if (!names.contains(r.name)) {
                    names.add(r.name);
                }
            }
            for (String peer : new String[] {"scan UTF-16", "findAll", "search loop"}) {
                for (String name : names) {
                    target("linear: ns/char at 1 ≤ 1.3× at 1/8", name + " (" + peer + ")", growth(b.row(name, "1"), b.row(name, "1/8"), peer),
                            1.3, true, "×");
                }
            }
        }
        Section c = sections.get("short-calls");
        if (c != null) {
            for (Row r : c.rows) {
                Cell v = r.cell("vexmar");
                target("short calls ≤ C + 60 ns", r.name, pairedDifference(v, r.baseline(), r.units), 60, true, " ns");
            }
        }
        Section d = sections.get("split");
        if (d != null) {
            for (Row r : d.rows) {
                if (r.name.endsWith(" one line")) {
                    Row eighth = d.row(r.name + " 1/8", null);
                    target("split linear: ns/char at 1 ≤ 1.3× at 1/8", r.name.replace(" one line", "") + " (vexmar split)",
                            growth(r, eighth, "vexmar split"), 1.3, true, "×");
                }
            }
            boolean anyAhead = false;
            for (Row r : d.rows) {
                long engine = Math.min(r.baseline().medianNs, r.cell("C UTF-8 cuts").medianNs);
                if (r.cell("j.u.regex cuts") != null && engine < r.cell("j.u.regex cuts").medianNs) {
                    anyAhead = true;
                    target("split ahead of Pattern.split where the engine's search is", r.name + " (vexmar ÷ Pattern.split)",
                            paired(r.cell("vexmar split"), 1, r.cell("Pattern.split"), 1), 1.0, true, "×");
                }
            }
            if (!anyAhead) {
                targets.add(new String[] {"split ahead of Pattern.split where the engine's search is",
                    "no case: the engine's find-all (UTF-16 or UTF-8) is behind java.util.regex's in every split case", "", "", "n/a"});
            }
        }
    }

    void printTargets(PrintStream out) {
        computeTargets();
        if (targets.isEmpty()) {
            return;
        }
        out.println("Targets");
        Table t = new Table("target", "case", "measured", "limit", "");
        t.textColumns = 2;
        for (String[] target : targets) {
            t.row(List.of(target));
        }
        t.print(out);
    }

    // ------------------------------------------------------------------------------------------
    // JSON
    // ------------------------------------------------------------------------------------------

    String json(String config, List<String> errors) {
        computeTargets();
        StringBuilder sb = new StringBuilder();
        sb.append("{\n  \"config\": ").append(config).append(",\n  \"results\": [");
        boolean first = true;
        for (Section s : sections.values()) {
            for (Row r : s.rows) {
                for (Cell c : r.cells) {
                    sb.append(first ? "\n    " : ",\n    ");
                    first = false;
                    sb.append(obj("section", str(s.key), "case", str(r.name), "size", r.sub == null ? "null" : str(r.sub),
                            "units", Long.toString(r.units), "peer", str(c.peer), "baseline", str(r.baseline().peer),
                            "median_ns", Long.toString(c.medianNs), "min_ns", Long.toString(c.minNs),
                            "runs", Integer.toString(c.runs), "count", Long.toString(c.count),
                            "partial", Boolean.toString(c.partial),
                            "ratio", String.format(Locale.ROOT, "%.4f", r.ratio(c)),
                            "samples_ns", java.util.Arrays.toString(c.samples),
                            "rounds", java.util.Arrays.toString(c.rounds)));
                }
            }
        }
        sb.append("\n  ],\n  \"targets\": [");
        first = true;
        for (String[] t : targets) {
            sb.append(first ? "\n    " : ",\n    ");
            first = false;
            sb.append(obj("target", str(t[0]), "case", str(t[1]), "measured", str(t[2]), "limit", str(t[3]),
                    "met", t[4].equals("n/a") ? "null" : Boolean.toString(t[4].equals("met"))));
        }
        sb.append("\n  ],\n  \"notes\": [");
        first = true;
        for (String n : notes) {
            sb.append(first ? "\n    " : ",\n    ").append(str(n));
            first = false;
        }
        sb.append("\n  ],\n  \"errors\": [");
        first = true;
        for (String e : errors) {
            sb.append(first ? "\n    " : ",\n    ").append(str(e));
            first = false;
        }
        sb.append("\n  ]\n}\n");
        return sb.toString();
    }

    static String obj(String... keyValues) {
        StringBuilder sb = new StringBuilder("{");
        for (int i = 0; i < keyValues.length; i += 2) {
            if (i > 0) {
                sb.append(", ");
            }
            sb.append(str(keyValues[i])).append(": ").append(keyValues[i + 1]);
        }
        return sb.append('}').toString();
    }

    static String list(List<String> items) {
        StringBuilder sb = new StringBuilder("[");
        for (String item : items) {
            sb.append(sb.length() > 1 ? ", " : "").append(str(item));
        }
        return sb.append(']').toString();
    }

    static String str(String s) {
        StringBuilder sb = new StringBuilder("\"");
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c == '"' || c == '\\') {
                sb.append('\\').append(c);
            } else if (c < 0x20) {
                sb.append(String.format(Locale.ROOT, "\\u%04x", (int) c));
            } else {
                sb.append(c);
            }
        }
        return sb.append('"').toString();
    }

    // ------------------------------------------------------------------------------------------
    // The machine
    // ------------------------------------------------------------------------------------------

    static String cpuModel() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/cpuinfo"), StandardCharsets.UTF_8)) {
                if (line.startsWith("model name")) {
                    return line.substring(line.indexOf(':') + 1).trim();
                }
            }
        } catch (IOException e) {
            return System.getProperty("os.arch");
        }
        return System.getProperty("os.arch");
    }

    static String loadAverage() {
        try {
            String[] parts = Files.readString(Paths.get("/proc/loadavg")).trim().split(" ");
            return parts[0] + " " + parts[1] + " " + parts[2];
        } catch (IOException e) {
            return "unknown";
        }
    }

    static String joniVersion() {
        try (java.io.InputStream in = org.joni.Regex.class.getResourceAsStream("/META-INF/maven/org.jruby.joni/joni/pom.properties")) {
            if (in == null) {
                return "unknown";
            }
            java.util.Properties properties = new java.util.Properties();
            properties.load(in);
            return properties.getProperty("version", "unknown");
        } catch (IOException e) {
            return "unknown";
        }
    }

    static String machineLine() {
        return String.format(Locale.ROOT, "%s, %d CPUs seen by the JVM, load %s, %s %s, Java %s, joni %s", cpuModel(),
                Runtime.getRuntime().availableProcessors(), loadAverage(), System.getProperty("os.name"),
                System.getProperty("os.version"), System.getProperty("java.vm.version"), joniVersion());
    }

    static String machine(String loadAtStart) {
        return obj("cpu", str(cpuModel()), "cpus", Integer.toString(Runtime.getRuntime().availableProcessors()),
                "load_at_start", str(loadAtStart), "load_at_end", str(loadAverage()), "os", str(System.getProperty("os.name") + " " + System.getProperty("os.version")),
                "java", str(System.getProperty("java.vm.name") + " " + System.getProperty("java.vm.version")),
                "oniguruma", str(OnigRegex.onig_version()), "joni", str(joniVersion()));
    }

    /** A plain text table with columns as wide as their widest cell. */
    static final class Table {
        final List<String> headers = new ArrayList<>();
        final List<List<String>> rows = new ArrayList<>();
        /** How many leading columns are text, aligned left; the others are figures, aligned right. */
        int textColumns = 1;

        Table(String... headers) {
            for (String h : headers) {
                this.headers.add(h);
            }
        }

        void header(String h) {
            headers.add(h);
        }

        void row(List<String> cells) {
            rows.add(cells);
        }

        void print(PrintStream out) {
            int[] width = new int[headers.size()];
            for (int i = 0; i < width.length; i++) {
                width[i] = headers.get(i).length();
                for (List<String> r : rows) {
                    if (i < r.size()) {
                        width[i] = Math.max(width[i], r.get(i).length());
                    }
                }
            }
            line(out, headers, width, textColumns);
            StringBuilder rule = new StringBuilder("  ");
            for (int i = 0; i < width.length; i++) {
                rule.append("-".repeat(width[i])).append(i + 1 < width.length ? "  " : "");
            }
            out.println(rule);
            for (List<String> r : rows) {
                line(out, r, width, textColumns);
            }
        }

        private static void line(PrintStream out, List<String> cells, int[] width, int textColumns) {
            StringBuilder sb = new StringBuilder("  ");
            for (int i = 0; i < width.length; i++) {
                String c = i < cells.size() ? cells.get(i) : "";
                if (i < textColumns) {
                    sb.append(c).append(" ".repeat(width[i] - c.length()));
                } else {
                    sb.append(" ".repeat(width[i] - c.length())).append(c);
                }
                if (i + 1 < width.length) {
                    sb.append("  ");
                }
            }
            out.println(sb.toString().replaceAll("\\s+$", ""));
        }
    }
}
