package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Oniguruma's own test programs (test_utf8.c, test_back.c, test_options.c, test_syntax.c, testu.c
 * of Debian's source package), converted at test time by tests/conformance/OnigTestTables into
 * conformance/cases.tsv of the build folder, run case by case through onig_new, onig_search and
 * OnigRegion with the syntax, options and search direction each case names. Every case must give
 * the engine's expected result; the cases the converter left out are counted by category and
 * printed with the figures of each program.
 */
class ConformanceTest {
    private static final Map<String, OnigSyntaxType> BUILT_IN = Map.of(
            "OnigSyntaxASIS", OnigSyntaxType.ASIS,
            "OnigSyntaxPosixBasic", OnigSyntaxType.POSIX_BASIC,
            "OnigSyntaxPosixExtended", OnigSyntaxType.POSIX_EXTENDED,
            "OnigSyntaxEmacs", OnigSyntaxType.EMACS,
            "OnigSyntaxGrep", OnigSyntaxType.GREP,
            "OnigSyntaxGnuRegex", OnigSyntaxType.GNU_REGEX,
            "OnigSyntaxJava", OnigSyntaxType.JAVA,
            "OnigSyntaxPerl", OnigSyntaxType.PERL,
            "OnigSyntaxPerl_NG", OnigSyntaxType.PERL_NG,
            "OnigSyntaxRuby", OnigSyntaxType.RUBY);
    /** The engine's current default, as ONIG_SYNTAX_DEFAULT reads it in C. */
    private static final String DEFAULT_SYNTAX = "OnigDefaultSyntax";

    record Case(String id, String syntax, int compileOptions, int searchOptions, boolean backward, String kind,
            int mem, int from, int to, int error, boolean adapted, String pattern, String subject) {
        String program() {
            return id.substring(0, id.indexOf(':'));
        }
    }

    record Skip(String id, String syntax, String category, String detail) {
        String program() {
            return id.substring(0, id.indexOf(':'));
        }
    }

    private static final Map<String, String> meta = new HashMap<>();
    private static final Map<String, int[]> definitions = new LinkedHashMap<>();
    private static final Map<String, String> aliases = new HashMap<>();
    private static final Map<String, Integer> sites = new LinkedHashMap<>();
    private static final List<Case> cases = new ArrayList<>();
    private static final List<Skip> skips = new ArrayList<>();
    private static final Map<String, OnigSyntaxType> syntaxes = new HashMap<>();
    private static final List<OnigSyntaxType> records = new ArrayList<>();
    private static final List<String> report = new ArrayList<>();
    private static int totalRun;
    private static int totalAgree;
    private static int totalByHarnessRule;

    @BeforeAll
    static void readTable() throws IOException {
        Path table = tablePath();
        if (!Files.isRegularFile(table)) {
            fail(table + " is missing: it is written by the CTest fixture ConformanceTable "
                    + "(ctest -R ConformanceTest runs it first)");
        }
        for (String line : Files.readAllLines(table, StandardCharsets.US_ASCII)) {
            String[] f = line.split("\t", -1);
            for (int i = 0; i < f.length; i++) {
                f[i] = unescape(f[i]);
            }
            switch (f[0]) {
                case "meta" -> meta.put(f[1], f[2]);
                case "syntax" -> {
                    int[] v = new int[10];
                    for (int i = 0; i < 10; i++) {
                        v[i] = Integer.parseInt(f[2 + i]);
                    }
                    definitions.put(f[1], v);
                }
                case "syntax-alias" -> aliases.put(f[1], f[2]);
                case "program" -> sites.put(f[1], Integer.parseInt(f[2]));
                case "case" -> cases.add(new Case(f[1], f[2], Integer.parseInt(f[3]), Integer.parseInt(f[4]),
                        f[5].equals("BACKWARD"), f[6], Integer.parseInt(f[7]), Integer.parseInt(f[8]),
                        Integer.parseInt(f[9]), Integer.parseInt(f[10]), f[11].equals("ADAPTED"), f[12], f[13]));
                case "skip" -> skips.add(new Skip(f[1], f[2], f[3], f[4]));
                default -> throw new IllegalStateException("unknown row in " + table + ": " + line);
            }
        }
    }

    private static Path tablePath() {
        return Path.of(System.getProperty("vexmar.build.dir"), "conformance", "cases.tsv");
    }

    @AfterAll
    static void printTotalsAndRelease() throws IOException {
        for (OnigSyntaxType record : records) {
            record.close();
        }
        if (totalRun > 0) {
            Map<String, Integer> byCategory = new TreeMap<>();
            for (Skip s : skips) {
                byCategory.merge(s.category(), 1, Integer::sum);
            }
            long adapted = cases.stream().filter(Case::adapted).count();
            report.add(String.format("conformance total: %d cases ran, %d agree (%d of them error cases by the"
                    + " harness's empty-match rule), %d disagree; %d left out %s; %d with raw byte escapes rewritten"
                    + " for UTF-16", totalRun, totalAgree, totalByHarnessRule, totalRun - totalAgree, skips.size(),
                    byCategory, adapted));
            report.forEach(System.out::println);
            Files.write(tablePath().resolveSibling("report.txt"), report, StandardCharsets.UTF_8);
        }
    }

    @Test
    void tableWasConvertedForThisEngineAndByteOrder() {
        assertEquals(OnigRegex.onig_version(), meta.get("engine-version"),
                "the source package's version differs from the engine's");
        assertEquals(OnigRegex.useUnicodeLittleUnmarked() ? "LITTLE_ENDIAN" : "BIG_ENDIAN", meta.get("byte-order"),
                "raw byte escapes were rewritten for the other byte order");
        assertEquals(List.of("test_utf8.c", "test_back.c", "test_options.c", "test_syntax.c", "testu.c"),
                new ArrayList<>(sites.keySet()));
    }

    /**
     * The converter evaluates the engine's syntax initialisers from C source; they must agree with
     * the built-in syntaxes as the library reads them. This also vouches for the records built from
     * the same figures for syntaxes that the library does not export (Python).
     */
    @Test
    void syntaxDefinitionsReadFromSourceMatchTheBuiltIns() {
        int compared = 0;
        for (Map.Entry<String, int[]> d : definitions.entrySet()) {
            OnigSyntaxType builtIn = BUILT_IN.get(d.getKey());
            if (builtIn != null) {
                assertSyntax(d.getKey(), d.getValue(), builtIn);
                compared++;
            }
        }
        String target = aliases.get(DEFAULT_SYNTAX);
        assertSyntax(DEFAULT_SYNTAX + " = " + target, definitions.get(target), OnigSyntaxType.defaultSyntax());
        assertEquals(BUILT_IN.size(), compared, "syntaxes compared");
    }

    private static void assertSyntax(String name, int[] v, OnigSyntaxType s) {
        assertEquals(v[0], s.onig_get_syntax_op(), name + " op");
        assertEquals(v[1], s.onig_get_syntax_op2(), name + " op2");
        assertEquals(v[2], s.onig_get_syntax_behavior(), name + " behavior");
        assertEquals(v[3], s.onig_get_syntax_options(), name + " options");
    }

    static Stream<String> programs() {
        return Stream.of("test_utf8.c", "test_back.c", "test_options.c", "test_syntax.c", "testu.c");
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("programs")
    void everyCaseGivesTheEngineResult(String program) {
        List<Case> mine = cases.stream().filter(c -> c.program().equals(program)).toList();
        List<Skip> left = skips.stream().filter(s -> s.program().equals(program)).toList();
        assertTrue(sites.getOrDefault(program, 0) > 0, program + ": no test calls found");
        assertTrue(mine.size() >= sites.get(program) / 2, program + ": most cases were left out");

        List<String> disagreements = new ArrayList<>();
        List<String> byHarnessRule = new ArrayList<>();
        try (OnigRegion region = new OnigRegion()) {
            for (Case c : mine) {
                String why = run(c, syntax(c.syntax()), region);
                if (why == BY_HARNESS_RULE) {
                    byHarnessRule.add(describe(c));
                } else if (why != null) {
                    disagreements.add(describe(c) + "\n      " + why);
                }
            }
        }
        Map<String, Integer> byCategory = new TreeMap<>();
        for (Skip s : left) {
            byCategory.merge(s.category(), 1, Integer::sum);
        }
        int agree = mine.size() - disagreements.size();
        String line = String.format("conformance %s: %d cases ran, %d agree, %d disagree; %d left out%s;"
                + " %d with raw byte escapes rewritten for UTF-16", program, mine.size(), agree,
                disagreements.size(), left.size(), left.isEmpty() ? "" : " " + byCategory,
                mine.stream().filter(Case::adapted).count());
        if (!byHarnessRule.isEmpty()) {
            line += String.format("; of those agreeing, %d error cases compile and match 0..0, which the engine's"
                    + " harness accepts in place of the error", byHarnessRule.size());
        }
        System.out.println(line);
        for (String c : byHarnessRule) {
            System.out.println("  by the harness's rule: " + c);
        }
        for (Skip s : left) {
            System.out.println("  left out " + s.id() + " (" + s.category() + "): " + s.detail());
        }
        report.add(line);
        totalRun += mine.size();
        totalAgree += agree;
        totalByHarnessRule += byHarnessRule.size();
        if (!disagreements.isEmpty()) {
            fail(disagreements.size() + " of " + mine.size() + " cases of " + program + " disagree:\n  "
                    + String.join("\n  ", disagreements.subList(0, Math.min(60, disagreements.size()))));
        }
    }

    private static OnigSyntaxType syntax(String name) {
        return syntaxes.computeIfAbsent(name, n -> {
            if (n.equals(DEFAULT_SYNTAX)) {
                return OnigSyntaxType.defaultSyntax();
            }
            OnigSyntaxType builtIn = BUILT_IN.get(n);
            if (builtIn != null) {
                return builtIn;
            }
            int[] v = definitions.get(n);
            if (v == null) {
                throw new IllegalStateException("the table defines no syntax " + n);
            }
            OnigSyntaxType record = OnigSyntaxType.create();
            records.add(record);
            record.onig_set_syntax_op(v[0]);
            record.onig_set_syntax_op2(v[1]);
            record.onig_set_syntax_behavior(v[2]);
            record.onig_set_syntax_options(v[3]);
            for (int kind = 0; kind < 6; kind++) {
                assertEquals(0, record.onig_set_meta_char(kind, v[4 + kind]), n + " meta character " + kind);
            }
            return record;
        });
    }

    /** What {@link #run} returns for an e() case that the engine's harness passes by its 0..0 rule. */
    static final String BY_HARNESS_RULE = "agrees by the harness's empty-match rule";

    /**
     * Null when the library gives the case's expected result, {@link #BY_HARNESS_RULE} when it agrees
     * only as the engine's harness judges e() cases, else what it gave.
     */
    static String run(Case c, OnigSyntaxType syntax, OnigRegion region) {
        OnigRegex regex = new OnigRegex();
        String[] message = new String[1];
        int r = regex.onig_new(c.pattern(), c.compileOptions(), syntax, message);
        if (r != OnigRegex.ONIG_NORMAL) {
            if (c.kind().equals("ERROR") && r == c.error()) {
                return null;
            }
            return "compile returned " + r + " (" + message[0] + ")";
        }
        try {
            int end = c.subject().length();
            int start = c.backward() ? end : 0;
            int range = c.backward() ? 0 : end;
            int s = regex.onig_search(c.subject(), end, start, range, region, c.searchOptions());
            if (s < OnigRegex.ONIG_MISMATCH) {
                if (c.kind().equals("ERROR") && s == c.error()) {
                    return null;
                }
                return "search returned " + s + " (" + OnigRegex.onig_error_code_to_str(s, null) + ")";
            }
            switch (c.kind()) {
                case "ERROR":
                    // The engine's harness checks an e() case that compiles and searches cleanly as an
                    // x2 case expecting 0..0, so there an empty match at 0 stands for the error.
                    if (s >= 0 && region.begin(0) == 0 && region.end(0) == 0) {
                        return BY_HARNESS_RULE;
                    }
                    return "compiled and searched without error: " + (s == OnigRegex.ONIG_MISMATCH ? "no match" : region);
                case "NOMATCH":
                    return s == OnigRegex.ONIG_MISMATCH ? null : "matched: " + region;
                default:
                    if (s == OnigRegex.ONIG_MISMATCH) {
                        return "no match";
                    }
                    if (c.mem() >= region.count()) {
                        return "region has no group " + c.mem() + ": " + region;
                    }
                    int from = c.from() == -1 ? OnigRegion.NOT_POSITION : c.from();
                    int to = c.to() == -1 ? OnigRegion.NOT_POSITION : c.to();
                    int b = region.begin(c.mem());
                    int e = region.end(c.mem());
                    return b == from && e == to ? null : "group " + c.mem() + " at " + b + ".." + e + ", region " + region;
            }
        } finally {
            regex.onig_free();
        }
    }

    private static String describe(Case c) {
        String expected = switch (c.kind()) {
            case "ERROR" -> "error " + c.error();
            case "NOMATCH" -> "no match";
            default -> "group " + c.mem() + " at " + c.from() + ".." + c.to();
        };
        return String.format("%s [%s, options %#x/%#x, %s%s] /%s/ on \"%s\": expected %s", c.id(), c.syntax(),
                c.compileOptions(), c.searchOptions(), c.backward() ? "backward" : "forward",
                c.adapted() ? ", raw bytes rewritten" : "", printable(c.pattern()), printable(c.subject()), expected);
    }

    private static String printable(String s) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < s.length(); i++) {
            char ch = s.charAt(i);
            if (ch >= 0x20 && ch < 0x7f) {
                sb.append(ch);
            } else {
                sb.append(String.format("\\u%04x", (int) ch));
            }
        }
        return sb.length() > 160 ? sb.substring(0, 157) + "..." : sb.toString();
    }

    private static String unescape(String s) {
        if (s.indexOf('\\') < 0) {
            return s;
        }
        StringBuilder sb = new StringBuilder(s.length());
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c != '\\') {
                sb.append(c);
            } else if (s.charAt(i + 1) == '\\') {
                sb.append('\\');
                i++;
            } else {
                sb.append((char) Integer.parseInt(s.substring(i + 2, i + 6), 16));
                i += 5;
            }
        }
        return sb.toString();
    }
}
