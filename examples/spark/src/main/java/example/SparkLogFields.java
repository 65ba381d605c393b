package example;

import static org.apache.spark.sql.functions.coalesce;
import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.count;
import static org.apache.spark.sql.functions.lit;
import static org.apache.spark.sql.functions.regexp_extract;
import static org.apache.spark.sql.functions.sum;
import static org.apache.spark.sql.functions.udf;
import static org.apache.spark.sql.functions.when;
import static org.apache.spark.sql.functions.xxhash64;

import java.io.BufferedWriter;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;
import org.apache.spark.sql.Column;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.api.java.UDF1;
import org.apache.spark.sql.expressions.UserDefinedFunction;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructField;
import org.apache.spark.sql.types.StructType;
import vexmar.OnigMatch;
import vexmar.OnigRegex;

/**
 * Extracts the fields of a web-server log (Apache's combined format) in Spark, once with vexmar's
 * named groups in a UDF and once with Spark's own {@code regexp_extract}, and checks that both give
 * the same fields; then times each.
 *
 * <p>Usage: {@code SparkLogFields [LINES [THREADS [ROUNDS]]]} (default 200000 lines, local[4], 3
 * timed rounds after one untimed). Prints one line per check and ends with "N passed, N failed";
 * exits non-zero when a check fails.
 */
public final class SparkLogFields {

    /** One log line: every field a named group. Character classes are spelled out (no \d, \S),
     *  so that Java's and Oniguruma's readings of the pattern are the same. */
    static final String LINE = "^(?<ip>[0-9.]+) [^ ]+ (?<user>[^ ]+) \\[(?<time>[^\\]]+)\\] "
            + "\"(?<method>[A-Z]+) (?<path>[^ \"?]+)(?:\\?(?<query>[^ \"]*))? (?<protocol>HTTP/[0-9.]+)\" "
            + "(?<status>[0-9]{3}) (?<bytes>[0-9]+|-) \"(?<referer>[^\"]*)\" \"(?<agent>[^\"]*)\"$";
    /** The browser and its version, found anywhere in the user agent. */
    static final String BROWSER = "(?<browser>Firefox|Chrome|Safari|curl)/(?<version>[0-9][0-9.]*)";

    static final List<String> LINE_FIELDS = List.of(
            "ip", "user", "time", "method", "path", "query", "protocol", "status", "bytes", "referer", "agent");
    static final List<String> BROWSER_FIELDS = List.of("browser", "version");

    /**
     * The compiled patterns of this JVM: compiled once, by the first task thread that needs them
     * (class initialisation is thread-safe), and searched by every task thread of the executor at
     * once: {@code findAll} is thread-safe, needs no region, and returns each match with all its
     * groups from one call. Nothing compiled crosses the wire: the UDF only names this class.
     */
    static final class Patterns {
        static final AtomicInteger COMPILES = new AtomicInteger();
        static final Set<Long> THREADS = ConcurrentHashMap.newKeySet();
        static final OnigRegex LINE_REGEX = compile(LINE);
        static final OnigRegex BROWSER_REGEX = compile(BROWSER);
        /** Records, once per thread, which task threads searched. */
        static final ThreadLocal<Boolean> SEEN = ThreadLocal.withInitial(() -> THREADS.add(Thread.currentThread().getId()));

        private static OnigRegex compile(String regex) {
            COMPILES.incrementAndGet();
            return OnigRegex.compile(regex);
        }

        static {
            // The executor's JVM ends with the job; close the patterns as it does.
            Runtime.getRuntime().addShutdownHook(new Thread(() -> {
                LINE_REGEX.close();
                BROWSER_REGEX.close();
            }));
        }
    }

    static StructType fieldsType() {
        List<StructField> fields = new ArrayList<>();
        for (String name : LINE_FIELDS) fields.add(DataTypes.createStructField(name, DataTypes.StringType, true));
        for (String name : BROWSER_FIELDS) fields.add(DataTypes.createStructField(name, DataTypes.StringType, true));
        return DataTypes.createStructType(fields);
    }

    /** The UDF: a row of the named groups, null for a line that is not a log line. */
    static final UDF1<String, Row> EXTRACT = line -> {
        Patterns.SEEN.get();
        List<OnigMatch> found = Patterns.LINE_REGEX.findAll(line);
        if (found.isEmpty()) return null;
        OnigMatch m = found.get(0);
        Object[] values = new Object[LINE_FIELDS.size() + BROWSER_FIELDS.size()];
        int i = 0;
        for (String name : LINE_FIELDS) values[i++] = m.group(name);
        List<OnigMatch> browsers = Patterns.BROWSER_REGEX.findAll(m.group("agent"));
        for (String name : BROWSER_FIELDS) values[i++] = browsers.isEmpty() ? null : browsers.get(0).group(name);
        return RowFactory.create(values);
    };

    /** The same UDF with java.util.regex (Java reads both patterns alike): one search per pattern
     *  and line, as vexmar's, with a matcher per task thread, for a comparison inside Spark. */
    static final class JavaPatterns {
        static final java.util.regex.Pattern LINE_PATTERN = java.util.regex.Pattern.compile(LINE);
        static final java.util.regex.Pattern BROWSER_PATTERN = java.util.regex.Pattern.compile(BROWSER);
        static final ThreadLocal<java.util.regex.Matcher[]> MATCHERS = ThreadLocal.withInitial(
                () -> new java.util.regex.Matcher[] {LINE_PATTERN.matcher(""), BROWSER_PATTERN.matcher("")});
    }

    static final UDF1<String, Row> EXTRACT_JAVA = line -> {
        java.util.regex.Matcher[] m = JavaPatterns.MATCHERS.get();
        java.util.regex.Matcher lineMatcher = m[0].reset(line);
        if (!lineMatcher.matches()) return null;
        Object[] values = new Object[LINE_FIELDS.size() + BROWSER_FIELDS.size()];
        int i = 0;
        for (String name : LINE_FIELDS) values[i++] = lineMatcher.group(name);
        java.util.regex.Matcher browser = m[1].reset(lineMatcher.group("agent"));
        boolean found = browser.find();
        for (String name : BROWSER_FIELDS) values[i++] = found ? browser.group(name) : null;
        return RowFactory.create(values);
    };

    /** Spark's own way: regexp_extract by group number, "" where a group or the line did not match. */
    static List<Column> sparkColumns() {
        List<Column> columns = new ArrayList<>();
        for (int g = 0; g < LINE_FIELDS.size(); g++) {
            columns.add(regexp_extract(col("value"), LINE, g + 1).as(LINE_FIELDS.get(g)));
        }
        Column agent = regexp_extract(col("value"), LINE, LINE_FIELDS.indexOf("agent") + 1);
        for (int g = 0; g < BROWSER_FIELDS.size(); g++) {
            columns.add(regexp_extract(agent, BROWSER, g + 1).as(BROWSER_FIELDS.get(g)));
        }
        return columns;
    }

    static List<String> allFields() {
        List<String> all = new ArrayList<>(LINE_FIELDS);
        all.addAll(BROWSER_FIELDS);
        return all;
    }

    /** A combined-format log with optional query strings, unmatched groups, non-ASCII paths and
     *  user names, and a few lines of other shapes. */
    static void writeLog(Path file, int lines) throws IOException {
        Random random = new Random(20270104L);
        String[] methods = {"GET", "GET", "GET", "POST", "PUT", "DELETE", "HEAD"};
        String[] paths = {"/", "/index.html", "/api/v1/items", "/static/app.js", "/search", "/café/menü",
                "/wiki/東京", "/images/logo.png", "/user/profile", "/a/very/long/path/to/a/resource.json"};
        String[] users = {"-", "-", "-", "alice", "bob", "zoë", "李"};
        String[] agents = {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
                "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.199 Safari/537.36",
                "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Safari/605.1.15",
                "curl/8.5.0", "Googlebot/2.1 (+http://www.google.com/bot.html)", "-"};
        String[] referers = {"-", "https://example.org/", "https://search.example.com/?q=vexmar", "-"};
        int[] statuses = {200, 200, 200, 200, 304, 301, 404, 500};
        String[] months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        try (BufferedWriter out = Files.newBufferedWriter(file, StandardCharsets.UTF_8)) {
            for (int n = 0; n < lines; n++) {
                if (n % 997 == 13) {
                    out.write(n % 2 == 0 ? "malformed line " + n : "");
                    out.write('\n');
                    continue;
                }
                String ip = (1 + random.nextInt(223)) + "." + random.nextInt(256) + "." + random.nextInt(256) + "."
                        + random.nextInt(256);
                String time = String.format(Locale.ROOT, "%02d/%s/2026:%02d:%02d:%02d +0000", 1 + random.nextInt(28),
                        months[random.nextInt(12)], random.nextInt(24), random.nextInt(60), random.nextInt(60));
                String path = paths[random.nextInt(paths.length)];
                String query = random.nextInt(3) == 0 ? "?id=" + random.nextInt(100000) + "&page=" + random.nextInt(50) : "";
                int status = statuses[random.nextInt(statuses.length)];
                String bytes = status == 304 ? "-" : Integer.toString(random.nextInt(200000));
                out.write(ip + " - " + users[random.nextInt(users.length)] + " [" + time + "] \""
                        + methods[random.nextInt(methods.length)] + " " + path + query + " HTTP/1.1\" " + status
                        + " " + bytes + " \"" + referers[random.nextInt(referers.length)] + "\" \""
                        + agents[random.nextInt(agents.length)] + "\"");
                out.write('\n');
            }
        }
    }

    /** Forces every field of every row: a row count and a sum of the rows' hashes. */
    static Row digest(Dataset<Row> fields) {
        Column[] columns = allFields().stream().map(f -> coalesce(col(f), lit(""))).toArray(Column[]::new);
        return fields.agg(count(lit(1)), sum(xxhash64(columns))).first();
    }

    public static void main(String[] args) throws IOException {
        int lines = args.length > 0 ? Integer.parseInt(args[0]) : 200_000;
        int threads = args.length > 1 ? Integer.parseInt(args[1]) : 4;
        int rounds = args.length > 2 ? Integer.parseInt(args[2]) : 3;
        Path dir = Files.createTempDirectory("vexmar-spark");
        Path log = dir.resolve("access.log");
        writeLog(log, lines);

        SparkSession spark = SparkSession.builder()
                .appName("vexmar-log-fields")
                .master("local[" + threads + "]")
                .config("spark.ui.enabled", "false")
                .config("spark.driver.host", "127.0.0.1")
                .config("spark.driver.bindAddress", "127.0.0.1")
                .config("spark.sql.shuffle.partitions", Integer.toString(threads))
                .getOrCreate();
        int passed = 0, failed = 0;
        try {
            UserDefinedFunction extract = udf(EXTRACT, fieldsType());
            // Enough partitions that every executor thread runs several tasks.
            Dataset<Row> text = spark.read().text(log.toString()).repartition(threads * 4).cache();
            long rows = text.count();
            Dataset<Row> vexmarFields = text.select(extract.apply(col("value")).as("f")).select("f.*");
            Dataset<Row> sparkFields = text.select(sparkColumns().toArray(new Column[0]));
            Dataset<Row> javaFields = text.select(udf(EXTRACT_JAVA, fieldsType()).apply(col("value")).as("f")).select("f.*");

            // The same fields, row by row: one query computes both and counts where each differs.
            List<Column> checks = new ArrayList<>();
            List<Column> both = new ArrayList<>(sparkColumns());
            both.add(extract.apply(col("value")).as("v"));
            for (String f : allFields()) {
                checks.add(sum(when(coalesce(col("v." + f), lit("")).equalTo(col(f)), 0).otherwise(1)).as(f));
            }
            checks.add(sum(when(col("v").isNull(), 1).otherwise(0)).as("unmatched"));
            Row differ = text.select(both.toArray(new Column[0])).agg(checks.get(0), checks.subList(1, checks.size())
                    .toArray(new Column[0])).first();
            for (int i = 0; i < allFields().size(); i++) {
                long d = differ.getLong(i);
                boolean ok = d == 0;
                System.out.printf(Locale.ROOT, "spark: %s %s: %s%n", ok ? "ok" : "FAIL", allFields().get(i),
                        ok ? "the same in all " + rows + " rows" : d + " rows differ");
                if (ok) passed++; else failed++;
            }
            long unmatched = differ.getLong(allFields().size());
            long expectedUnmatched = (lines + 997 - 14) / 997;
            boolean unmatchedOk = unmatched == expectedUnmatched;
            System.out.printf(Locale.ROOT, "spark: %s lines that are not log lines: %d (the log has %d)%n",
                    unmatchedOk ? "ok" : "FAIL", unmatched, expectedUnmatched);
            if (unmatchedOk) passed++; else failed++;

            // Times: one untimed round each, then ROUNDS timed ones, best kept.
            long bestVexmar = Long.MAX_VALUE, bestSpark = Long.MAX_VALUE, bestJava = Long.MAX_VALUE;
            Row vexmarDigest = null, sparkDigest = null, javaDigest = null;
            for (int r = 0; r <= rounds; r++) {
                long t0 = System.nanoTime();
                vexmarDigest = digest(vexmarFields);
                long t1 = System.nanoTime();
                sparkDigest = digest(sparkFields);
                long t2 = System.nanoTime();
                javaDigest = digest(javaFields);
                long t3 = System.nanoTime();

                if (r > 0) {
                    bestVexmar = Math.min(bestVexmar, t1 - t0);
                    bestSpark = Math.min(bestSpark, t2 - t1);
                    bestJava = Math.min(bestJava, t3 - t2);
                }
            }
            boolean digestsOk = vexmarDigest.equals(sparkDigest) && vexmarDigest.equals(javaDigest);
            System.out.printf(Locale.ROOT, "spark: %s digests of all fields: vexmar %s, regexp_extract %s, java.util.regex %s%n",
                    digestsOk ? "ok" : "FAIL", vexmarDigest, sparkDigest, javaDigest);
            if (digestsOk) passed++; else failed++;

            // What this JVM compiled and which task threads searched it.
            int compiles = Patterns.COMPILES.get();
            int users = Patterns.THREADS.size();
            boolean sharedOk = compiles == 2 && users > 1;
            System.out.printf(Locale.ROOT, "spark: %s patterns compiled %d times in this JVM (2 patterns), searched by %d task threads%n",
                    sharedOk ? "ok" : "FAIL", compiles, users);
            if (sharedOk) passed++; else failed++;

            double mb = Files.size(log) / 1e6;
            System.out.printf(Locale.ROOT, "spark: %d lines (%.1f MB), local[%d], %d fields, best of %d rounds:%n",
                    rows, mb, threads, allFields().size(), rounds);
            System.out.printf(Locale.ROOT, "spark:   vexmar UDF (named groups)   %7.0f ms  %6.2f M lines/s%n",
                    bestVexmar / 1e6, rows / (bestVexmar / 1e9) / 1e6);
            System.out.printf(Locale.ROOT, "spark:   regexp_extract (%d calls)  %7.0f ms  %6.2f M lines/s%n",
                    allFields().size(), bestSpark / 1e6, rows / (bestSpark / 1e9) / 1e6);
            System.out.printf(Locale.ROOT, "spark:   java.util.regex UDF         %7.0f ms  %6.2f M lines/s%n",
                    bestJava / 1e6, rows / (bestJava / 1e9) / 1e6);
            System.out.printf(Locale.ROOT, "spark:   time / vexmar's: regexp_extract %.2f, java.util.regex UDF %.2f%n",
                    (double) bestSpark / bestVexmar, (double) bestJava / bestVexmar);
        } finally {
            spark.stop();
            Files.deleteIfExists(log);
            try (var files = Files.list(dir)) {
                for (Path p : (Iterable<Path>) files::iterator) Files.deleteIfExists(p);
            }
            Files.deleteIfExists(dir);
        }
        System.out.println("spark: " + passed + " passed, " + failed + " failed");
        if (failed > 0) System.exit(1);
    }

    private SparkLogFields() {}
}
