package vexmar.conformance;

import java.io.IOException;
import java.io.Writer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;

import vexmar.conformance.CSource.Kind;
import vexmar.conformance.CSource.Macros;
import vexmar.conformance.CSource.Token;

/**
 * Converts the test programs of Oniguruma's source tree into one case table for ConformanceTest.
 *
 * <p>Each program is read as C: its harness function {@code xx} tells which options, syntax,
 * encoding and search direction the engine is called with, and {@code main} is walked statement by
 * statement (through the helper functions it calls) so that every {@code x2}, {@code x3}, {@code n}
 * and {@code e} becomes one row with the syntax in force at that point. Texts are decoded from
 * their C literals; UTF-8 byte offsets become UTF-16 char indices. Raw byte escapes in patterns
 * ({@code \xHH}, octal) name bytes of the pattern's encoding, so a run of them that forms whole
 * characters is rewritten as the same characters' UTF-16 bytes in this machine's byte order, the
 * order in which the library hands text to the engine. A case that cannot be carried over faithfully
 * becomes a "skip" row with its category and reason.
 *
 * <p>Usage: {@code OnigTestTables SOURCE TABLE}, SOURCE being the unpacked source tree or a folder
 * holding one {@code libonig-*} tree.
 */
public final class OnigTestTables {
    static final List<String> PROGRAMS =
            List.of("test_utf8.c", "test_back.c", "test_options.c", "test_syntax.c", "testu.c");
    private static final Map<String, Integer> BASE_ARITY = Map.of("x2", 4, "x3", 5, "n", 2, "e", 3);

    static final String NOT_UTF8 = "text is not valid UTF-8";
    static final String BROKEN_BYTES = "raw byte escapes that form no whole character";
    static final String MIXED_BASES = "raw byte escapes mixing octal and hex in one character";
    static final String OFFSET_INSIDE = "expected offset inside a character";

    private final Path root;
    private final boolean littleEndian;
    private final Macros headerMacros = new Macros();
    private final Map<String, long[]> syntaxes = new LinkedHashMap<>();
    private final Map<String, String> syntaxAliases = new LinkedHashMap<>();
    private final List<String> rows = new ArrayList<>();

    private OnigTestTables(Path root, boolean littleEndian) {
        this.root = root;
        this.littleEndian = littleEndian;
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 2) {
            System.err.println("usage: OnigTestTables SOURCE TABLE");
            System.exit(2);
        }
        OnigTestTables t = new OnigTestTables(sourceTree(Path.of(args[0])),
                ByteOrder.nativeOrder() == ByteOrder.LITTLE_ENDIAN);
        t.run();
        Path out = Path.of(args[1]);
        Files.createDirectories(out.toAbsolutePath().getParent());
        Path tmp = out.resolveSibling(out.getFileName() + ".tmp");
        try (Writer w = Files.newBufferedWriter(tmp, StandardCharsets.US_ASCII)) {
            for (String row : t.rows) {
                w.write(row);
                w.write('\n');
            }
        }
        Files.move(tmp, out, java.nio.file.StandardCopyOption.REPLACE_EXISTING,
                java.nio.file.StandardCopyOption.ATOMIC_MOVE);
        System.out.println("OnigTestTables: wrote " + t.rows.size() + " rows to " + out);
    }

    private static Path sourceTree(Path dir) throws IOException {
        if (Files.isRegularFile(dir.resolve("src/oniguruma.h"))) {
            return dir;
        }
        List<Path> trees = new ArrayList<>();
        try (var list = Files.newDirectoryStream(dir, "libonig-*")) {
            list.forEach(trees::add);
        }
        if (trees.size() != 1 || !Files.isRegularFile(trees.get(0).resolve("src/oniguruma.h"))) {
            throw new IOException(dir + " holds no single Oniguruma source tree: " + trees);
        }
        return trees.get(0);
    }

    private void run() {
        CSource.read(root.resolve("src/oniguruma.h"), headerMacros);
        String version = constant(headerMacros, "ONIGURUMA_VERSION_MAJOR") + "."
                + constant(headerMacros, "ONIGURUMA_VERSION_MINOR") + "."
                + constant(headerMacros, "ONIGURUMA_VERSION_TEENY");
        row("meta", "engine-version", version);
        row("meta", "byte-order", littleEndian ? "LITTLE_ENDIAN" : "BIG_ENDIAN");
        readSyntaxes();
        for (String program : PROGRAMS) {
            new Program(program).convert();
        }
    }

    private static long constant(Macros macros, String name) {
        return CSource.evaluate(List.of(new Token(Kind.IDENT, name, 0)), macros);
    }

    private static Macros copy(Macros m) {
        Macros c = new Macros();
        c.objects.putAll(m.objects);
        c.functions.addAll(m.functions);
        return c;
    }

    // ---- syntax definitions: the initialisers of the engine's OnigSyntaxType objects

    private void readSyntaxes() {
        Macros internal = copy(headerMacros);
        CSource.read(root.resolve("src/regint.h"), internal);
        for (String file : List.of("src/regparse.c", "src/regsyntax.c")) {
            Macros m = copy(internal);
            List<Token> toks = CSource.read(root.resolve(file), m).tokens;
            for (int i = 0; i + 3 < toks.size(); i++) {
                if (!toks.get(i).is("OnigSyntaxType") || (i > 0 && toks.get(i - 1).is("extern"))) {
                    continue;
                }
                if (toks.get(i + 1).kind() == Kind.IDENT && toks.get(i + 2).is("=") && toks.get(i + 3).is("{")) {
                    List<List<Token>> fields = CSource.arguments(toks, i + 3);
                    List<List<Token>> meta = CSource.arguments(fields.get(4), 0);
                    if (fields.size() != 5 || meta.size() != 6) {
                        throw new IllegalArgumentException(file + ": unexpected layout of " + toks.get(i + 1));
                    }
                    long[] v = new long[10];
                    for (int k = 0; k < 4; k++) {
                        v[k] = CSource.evaluate(fields.get(k), m);
                    }
                    for (int k = 0; k < 6; k++) {
                        v[4 + k] = CSource.evaluate(meta.get(k), m);
                    }
                    syntaxes.put(toks.get(i + 1).text(), v);
                } else if (toks.get(i + 1).is("*") && toks.get(i + 2).kind() == Kind.IDENT && toks.get(i + 3).is("=")) {
                    int end = i + 4;
                    while (!toks.get(end).is(";")) {
                        end++;
                    }
                    syntaxAliases.put(toks.get(i + 2).text(), objectName(toks.subList(i + 4, end), m));
                }
            }
        }
        for (Map.Entry<String, long[]> s : syntaxes.entrySet()) {
            List<String> f = new ArrayList<>(List.of("syntax", s.getKey()));
            for (long x : s.getValue()) {
                f.add(Integer.toString((int) x));
            }
            row(f.toArray(String[]::new));
        }
        for (Map.Entry<String, String> a : syntaxAliases.entrySet()) {
            row("syntax-alias", a.getKey(), a.getValue());
        }
    }

    /** The syntax object an expression such as {@code ONIG_SYNTAX_PERL} or {@code OnigDefaultSyntax} names. */
    private static String objectName(List<Token> expr, Macros m) {
        List<String> idents = new ArrayList<>();
        for (Token t : CSource.expand(expr, m)) {
            if (t.kind() == Kind.IDENT) {
                idents.add(t.text());
            }
        }
        if (idents.size() != 1 || !idents.get(0).startsWith("Onig")) {
            throw new IllegalArgumentException("not a syntax: " + expr);
        }
        return idents.get(0);
    }

    private long[] syntax(String name) {
        long[] v = syntaxes.get(syntaxAliases.getOrDefault(name, name));
        if (v == null) {
            throw new IllegalArgumentException("unknown syntax " + name);
        }
        return v;
    }

    // ---- one test program

    private final class Program {
        final String file;
        final Macros macros;
        final List<Token> toks;
        /** Function name to the indices of the braces around its body. */
        final Map<String, int[]> bodies = new HashMap<>();
        final Map<String, List<String>> params = new HashMap<>();
        final Set<Integer> sites = new TreeSet<>();
        final Set<Integer> reached = new HashSet<>();
        final Map<Integer, Integer> visits = new HashMap<>();

        // the harness
        List<Token> compileOption;
        List<Token> searchOption;
        List<Token> syntaxArg;
        List<Token> encodingArg;
        boolean backward;
        Set<String> harnessParams;

        Program(String file) {
            this.file = file;
            this.macros = copy(headerMacros);
            this.toks = CSource.read(root.resolve("test").resolve(file), macros).tokens;
        }

        void convert() {
            findFunctions();
            readHarness();
            int[] main = bodies.get("main");
            if (main == null) {
                throw new IllegalArgumentException(file + ": no main");
            }
            walk(main[0] + 1, main[1], new HashMap<>(), 0);
            Set<Integer> missed = new TreeSet<>(sites);
            missed.removeAll(reached);
            if (!missed.isEmpty()) {
                List<Integer> lines = new ArrayList<>();
                for (int i : missed) {
                    lines.add(toks.get(i).line());
                }
                throw new IllegalArgumentException(file + ": test calls never reached from main, lines " + lines);
            }
            row("program", file, Integer.toString(sites.size()));
        }

        void findFunctions() {
            int depth = 0;
            for (int i = 0; i < toks.size(); i++) {
                Token t = toks.get(i);
                if (t.is("{")) {
                    if (depth == 0 && i > 0 && toks.get(i - 1).is(")")) {
                        int open = i - 1;
                        int d = 0;
                        for (; open >= 0; open--) {
                            if (toks.get(open).is(")")) {
                                d++;
                            } else if (toks.get(open).is("(") && --d == 0) {
                                break;
                            }
                        }
                        String name = toks.get(open - 1).text();
                        int close = CSource.matching(toks, i);
                        bodies.put(name, new int[] {i, close});
                        List<String> names = new ArrayList<>();
                        for (List<Token> p : CSource.arguments(toks, open)) {
                            if (!p.isEmpty()) {
                                names.add(p.get(p.size() - 1).text());
                            }
                        }
                        params.put(name, names);
                        for (int k = i + 1; k < close; k++) {
                            Token c = toks.get(k);
                            Token prev = toks.get(k - 1);
                            if (c.kind() == Kind.IDENT && BASE_ARITY.containsKey(c.text()) && toks.get(k + 1).is("(")
                                    && (prev.is(";") || prev.is("{") || prev.is("}"))) {
                                sites.add(k);
                            }
                        }
                        i = close;
                        continue;
                    }
                    depth++;
                } else if (t.is("}")) {
                    depth--;
                }
            }
        }

        void readHarness() {
            int[] body = bodies.get("xx");
            if (body == null) {
                throw new IllegalArgumentException(file + ": no harness function xx");
            }
            harnessParams = new HashSet<>(params.get("xx"));
            List<List<Token>> onigNew = call(body, "onig_new");
            List<List<Token>> onigSearch = call(body, "onig_search");
            compileOption = onigNew.get(3);
            encodingArg = onigNew.get(4);
            syntaxArg = onigNew.get(5);
            searchOption = onigSearch.get(6);
            boolean startAtEnd = containsPlus(onigSearch.get(3));
            boolean rangeAtEnd = containsPlus(onigSearch.get(4));
            if (startAtEnd == rangeAtEnd) {
                throw new IllegalArgumentException(file + ": cannot tell the search direction");
            }
            backward = startAtEnd;
        }

        boolean containsPlus(List<Token> arg) {
            return arg.stream().anyMatch(t -> t.is("+"));
        }

        List<List<Token>> call(int[] body, String function) {
            for (int i = body[0]; i < body[1]; i++) {
                if (toks.get(i).is(function) && toks.get(i + 1).is("(")) {
                    return CSource.arguments(toks, i + 1);
                }
            }
            throw new IllegalArgumentException(file + ": harness does not call " + function);
        }

        /** Runs the statements in [from, to): assignments to variables, calls of local functions, test calls. */
        void walk(int from, int to, Map<String, List<Token>> vars, int depth) {
            if (depth > 20) {
                throw new IllegalArgumentException(file + ": call nesting too deep");
            }
            int i = from;
            while (i < to) {
                Token t = toks.get(i);
                if (t.is("{") || t.is("}") || t.is(";")) {
                    i++;
                    continue;
                }
                if (t.kind() == Kind.IDENT && toks.get(i + 1).is("(")) {
                    int close = CSource.matching(toks, i + 1);
                    if (sites.contains(i)) {
                        emit(i, CSource.arguments(toks, i + 1), vars);
                    } else if (bodies.containsKey(t.text()) && CSource.arguments(toks, i + 1).isEmpty()) {
                        int[] b = bodies.get(t.text());
                        walk(b[0] + 1, b[1], vars, depth + 1);
                    }
                    i = close + 1;
                    continue;
                }
                int end = i;
                while (end < to && !toks.get(end).is(";")) {
                    end++;
                }
                if (t.kind() == Kind.IDENT && toks.get(i + 1).is("=")) {
                    vars.put(t.text(), new ArrayList<>(toks.subList(i + 2, end)));
                }
                for (int k = i; k < end; k++) {
                    if (sites.contains(k)) {
                        throw new IllegalArgumentException(file + ":" + toks.get(k).line() + ": test call inside an unsupported statement");
                    }
                }
                i = end + 1;
            }
        }

        List<Token> resolve(List<Token> arg, Map<String, List<Token>> vars) {
            if (arg.size() == 1 && vars.containsKey(arg.get(0).text())) {
                return vars.get(arg.get(0).text());
            }
            return arg;
        }

        void emit(int site, List<List<Token>> args, Map<String, List<Token>> vars) {
            reached.add(site);
            int visit = visits.merge(site, 1, Integer::sum);
            Token macro = toks.get(site);
            int line = macro.line();
            String syntaxName = objectName(resolve(syntaxArg, vars), macros);
            String encoding = objectName(resolve(encodingArg, vars), macros);
            int base = BASE_ARITY.get(macro.text());
            if (args.size() != base && args.size() != base + 1) {
                throw new IllegalArgumentException(file + ":" + line + ": " + macro + " with " + args.size() + " arguments");
            }
            List<Token> caseOption = args.size() == base + 1 ? args.remove(0) : null;
            int compileOpts = option(compileOption, caseOption, line);
            int searchOpts = option(searchOption, caseOption, line);
            String id = file + ":" + line + (syntaxArgIsVariable() ? "@" + syntaxName : "")
                    + (visit > 1 && !syntaxArgIsVariable() ? "#" + visit : "");

            Text text = textFormat(encoding);
            String pattern = text.decode(CSource.stringBytes(args.get(0)));
            String subject = text.decode(CSource.stringBytes(args.get(1)));
            if (pattern == null || subject == null) {
                skip(id, syntaxName, NOT_UTF8, (pattern == null ? "pattern" : "subject")
                        + " " + cText(args.get(pattern == null ? 0 : 1)));
                return;
            }
            Adapted adapted = adaptRawBytes(pattern, syntax(syntaxName)[0], text);
            if (adapted.skipCategory != null) {
                skip(id, syntaxName, adapted.skipCategory, cText(args.get(0)));
                return;
            }
            String kind;
            int from = 0;
            int to = 0;
            int mem = 0;
            long error = 0;
            switch (macro.text()) {
                case "x2", "x3" -> {
                    kind = "MATCH";
                    int[] index = text.charIndices(CSource.stringBytes(args.get(1)));
                    from = offset(index, (int) CSource.evaluate(args.get(2), macros));
                    to = offset(index, (int) CSource.evaluate(args.get(3), macros));
                    mem = macro.is("x3") ? (int) CSource.evaluate(args.get(4), macros) : 0;
                    if (from == Integer.MIN_VALUE || to == Integer.MIN_VALUE) {
                        skip(id, syntaxName, OFFSET_INSIDE, CSource.evaluate(args.get(2), macros) + ".."
                                + CSource.evaluate(args.get(3), macros) + " in " + cText(args.get(1)));
                        return;
                    }
                }
                case "n" -> kind = "NOMATCH";
                default -> {
                    kind = "ERROR";
                    error = (int) CSource.evaluate(args.get(2), macros);
                }
            }
            row("case", id, syntaxName, Integer.toString(compileOpts), Integer.toString(searchOpts),
                    backward ? "BACKWARD" : "FORWARD", kind, Integer.toString(mem), Integer.toString(from),
                    Integer.toString(to), Long.toString(error), adapted.changed ? "ADAPTED" : "AS_IS",
                    adapted.pattern, subject);
        }

        /** True when the harness compiles with a variable that main sets (test_syntax.c's Syntax). */
        boolean syntaxArgIsVariable() {
            return syntaxArg.size() == 1 && !syntaxArg.get(0).text().startsWith("ONIG_");
        }

        int option(List<Token> harnessArg, List<Token> caseOption, int line) {
            if (harnessArg.size() == 1 && harnessParams.contains(harnessArg.get(0).text())) {
                if (caseOption == null) {
                    throw new IllegalArgumentException(file + ":" + line + ": the harness takes options, the case gives none");
                }
                return (int) CSource.evaluate(caseOption, macros);
            }
            return (int) CSource.evaluate(harnessArg, macros);
        }

        void skip(String id, String syntaxName, String category, String detail) {
            row("skip", id, syntaxName, category, detail);
        }
    }

    private static int offset(int[] index, int byteOffset) {
        if (byteOffset == -1) {
            return -1;
        }
        if (byteOffset < 0 || byteOffset >= index.length) {
            return Integer.MIN_VALUE;
        }
        return index[byteOffset];
    }

    /** The C source text of a literal argument, for reports. */
    private static String cText(List<Token> arg) {
        StringBuilder sb = new StringBuilder();
        for (Token t : arg) {
            sb.append(sb.length() > 0 ? " " : "").append(t.text());
        }
        String s = new String(sb.toString().getBytes(StandardCharsets.ISO_8859_1), StandardCharsets.UTF_8);
        return s.length() > 120 ? s.substring(0, 117) + "..." : s;
    }

    // ---- text formats

    private Text textFormat(String encoding) {
        return switch (encoding) {
            case "OnigEncodingUTF8" -> Text.UTF8;
            case "OnigEncodingUTF16_BE" -> Text.UTF16BE;
            default -> throw new IllegalArgumentException("unsupported encoding " + encoding);
        };
    }

    enum Text {
        /** NUL-terminated UTF-8 (the harness takes strlen). */
        UTF8 {
            @Override
            String decode(byte[] b) {
                StringBuilder sb = new StringBuilder();
                int i = 0;
                int n = length(b);
                while (i < n) {
                    int[] cp = utf8(b, i, n);
                    if (cp == null) {
                        return null;
                    }
                    sb.appendCodePoint(cp[0]);
                    i += cp[1];
                }
                return sb.toString();
            }

            @Override
            int[] charIndices(byte[] b) {
                int n = length(b);
                int[] index = new int[n + 1];
                java.util.Arrays.fill(index, Integer.MIN_VALUE);
                int chars = 0;
                int i = 0;
                while (i < n) {
                    index[i] = chars;
                    int[] cp = utf8(b, i, n);
                    chars += Character.charCount(cp[0]);
                    i += cp[1];
                }
                index[n] = chars;
                return index;
            }

            @Override
            int length(byte[] b) {
                for (int i = 0; i < b.length; i++) {
                    if (b[i] == 0) {
                        return i;
                    }
                }
                return b.length;
            }

            @Override
            List<String> characters(byte[] run) {
                List<String> out = new ArrayList<>();
                int i = 0;
                while (i < run.length) {
                    int[] cp = utf8(run, i, run.length);
                    if (cp == null) {
                        return null;
                    }
                    out.add(new String(Character.toChars(cp[0])));
                    i += cp[1];
                }
                return out;
            }

            @Override
            int[] characterLengths(byte[] run) {
                List<Integer> lengths = new ArrayList<>();
                for (int i = 0; i < run.length; ) {
                    int len = utf8(run, i, run.length)[1];
                    lengths.add(len);
                    i += len;
                }
                return lengths.stream().mapToInt(Integer::intValue).toArray();
            }
        },
        /** UTF-16BE up to the first 0x0000 unit (the harness takes onigenc_str_bytelen_null). */
        UTF16BE {
            @Override
            String decode(byte[] b) {
                return units(b, length(b));
            }

            @Override
            int[] charIndices(byte[] b) {
                int n = length(b);
                int[] index = new int[n + 1];
                for (int i = 0; i <= n; i++) {
                    index[i] = i % 2 == 0 ? i / 2 : Integer.MIN_VALUE;
                }
                return index;
            }

            @Override
            int length(byte[] b) {
                for (int i = 0; i + 1 < b.length; i += 2) {
                    if (b[i] == 0 && b[i + 1] == 0) {
                        return i;
                    }
                }
                return b.length & ~1;
            }

            @Override
            List<String> characters(byte[] run) {
                if (run.length % 2 != 0) {
                    return null;
                }
                String s = units(run, run.length);
                List<String> out = new ArrayList<>();
                for (int i = 0; i < s.length(); ) {
                    int len = Character.isHighSurrogate(s.charAt(i)) && i + 1 < s.length()
                            && Character.isLowSurrogate(s.charAt(i + 1)) ? 2 : 1;
                    out.add(s.substring(i, i + len));
                    i += len;
                }
                return out;
            }

            @Override
            int[] characterLengths(byte[] run) {
                List<String> chars = characters(run);
                return chars.stream().mapToInt(c -> 2 * c.length()).toArray();
            }
        };

        /** The text as UTF-16, or null when it is not valid in this format. */
        abstract String decode(byte[] b);

        /** For each byte offset into the text, its char index; Integer.MIN_VALUE inside a character. */
        abstract int[] charIndices(byte[] b);

        abstract int length(byte[] b);

        /** The characters that a run of raw bytes spells, or null when they form no whole characters. */
        abstract List<String> characters(byte[] run);

        abstract int[] characterLengths(byte[] run);

        static String units(byte[] b, int n) {
            StringBuilder sb = new StringBuilder();
            for (int i = 0; i + 1 < n; i += 2) {
                sb.append((char) (((b[i] & 0xff) << 8) | (b[i + 1] & 0xff)));
            }
            return sb.toString();
        }

        /** Strict UTF-8: {code point, byte length}, or null for a malformed, overlong or surrogate sequence. */
        static int[] utf8(byte[] b, int i, int n) {
            int c = b[i] & 0xff;
            int len;
            int cp;
            if (c < 0x80) {
                return new int[] {c, 1};
            } else if (c >= 0xc2 && c <= 0xdf) {
                len = 2;
                cp = c & 0x1f;
            } else if (c >= 0xe0 && c <= 0xef) {
                len = 3;
                cp = c & 0x0f;
            } else if (c >= 0xf0 && c <= 0xf4) {
                len = 4;
                cp = c & 0x07;
            } else {
                return null;
            }
            if (i + len > n) {
                return null;
            }
            for (int k = 1; k < len; k++) {
                int d = b[i + k] & 0xff;
                if ((d & 0xc0) != 0x80) {
                    return null;
                }
                cp = (cp << 6) | (d & 0x3f);
            }
            int min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
                return null;
            }
            return new int[] {cp, len};
        }
    }

    // ---- raw byte escapes in patterns

    record Adapted(String pattern, boolean changed, String skipCategory) {
    }

    /**
     * Finds the escapes that the engine's parser reads as raw bytes under syntax bits {@code op} and
     * rewrites each run of them. As in the parser: \xH and \xHH (unless \x followed by a brace is a
     * code point), \0oo, inside a class \ooo, and outside one \N when it is no back reference,
     * that is N above 9 and above the number of groups opened before it.
     */
    private Adapted adaptRawBytes(String p, long op, Text text) {
        boolean hex2 = (op & constant(headerMacros, "ONIG_SYN_OP_ESC_X_HEX2")) != 0;
        boolean brace8 = (op & constant(headerMacros, "ONIG_SYN_OP_ESC_X_BRACE_HEX8")) != 0;
        boolean octal3 = (op & constant(headerMacros, "ONIG_SYN_OP_ESC_OCTAL3")) != 0;
        boolean backref = (op & constant(headerMacros, "ONIG_SYN_OP_DECIMAL_BACKREF")) != 0;
        StringBuilder out = new StringBuilder();
        List<int[]> run = new ArrayList<>(); // {byte, base}
        boolean changed = false;
        int classDepth = 0;
        boolean classStart = false;
        int groups = 0;
        int i = 0;
        while (i < p.length()) {
            char c = p.charAt(i);
            int[] crude = null;
            int next = i + 1;
            if (c == '\\' && i + 1 < p.length()) {
                char d = p.charAt(i + 1);
                next = i + 2;
                if (d == 'x' && hex2 && !(brace8 && i + 2 < p.length() && p.charAt(i + 2) == '{')) {
                    int v = 0;
                    while (next < p.length() && next < i + 4 && Character.digit(p.charAt(next), 16) >= 0) {
                        v = v * 16 + Character.digit(p.charAt(next++), 16);
                    }
                    crude = new int[] {v, 16};
                } else if (d >= '0' && d <= '9' && octal3) {
                    if (classDepth > 0 || d == '0') {
                        if (d <= '7') {
                            int[] o = octal(p, d == '0' ? i + 2 : i + 1, d == '0' ? 2 : 3);
                            crude = o[1] < 256 ? new int[] {o[1], 8} : null;
                            next = o[0];
                        }
                    } else {
                        int j = i + 1;
                        long r = 0;
                        while (j < p.length() && Character.isDigit(p.charAt(j)) && r <= 1000) {
                            r = r * 10 + (p.charAt(j++) - '0');
                        }
                        boolean isBackref = backref && r <= 1000 && (r <= groups || r <= 9);
                        if (isBackref) {
                            next = j;
                        } else if (d <= '7') {
                            int[] o = octal(p, i + 1, 3);
                            crude = o[1] < 256 ? new int[] {o[1], 8} : null;
                            next = o[0];
                        }
                    }
                }
            } else if (c == '[') {
                classDepth++;
            } else if (c == ']' && classDepth > 0 && !classStart) {
                classDepth--;
            } else if (c == '(' && classDepth == 0) {
                boolean named = p.startsWith("(?<", i) && i + 3 < p.length() && "=!".indexOf(p.charAt(i + 3)) < 0
                        || p.startsWith("(?'", i) || p.startsWith("(?P<", i);
                if (!p.startsWith("(?", i) || named) {
                    groups++;
                }
            }
            // A ']' right after '[' or '[^' is a literal member of the class.
            classStart = c == '[' || (classStart && c == '^');
            if (crude != null) {
                run.add(crude);
            } else {
                if (!run.isEmpty()) {
                    String category = flush(run, text, out);
                    if (category != null) {
                        return new Adapted(p, false, category);
                    }
                    changed = true;
                }
                out.append(p, i, next);
            }
            i = next;
        }
        if (!run.isEmpty()) {
            String category = flush(run, text, out);
            if (category != null) {
                return new Adapted(p, false, category);
            }
            changed = true;
        }
        return new Adapted(out.toString(), changed, null);
    }

    /** {end index, value} of up to {@code max} octal digits at {@code from}. */
    private static int[] octal(String p, int from, int max) {
        int v = 0;
        int j = from;
        while (j < p.length() && j < from + max && p.charAt(j) >= '0' && p.charAt(j) <= '7') {
            v = v * 8 + (p.charAt(j++) - '0');
        }
        return new int[] {j, v};
    }

    /** Writes a run of raw bytes as the same characters' UTF-16 bytes in this machine's order; or says why not. */
    private String flush(List<int[]> run, Text text, StringBuilder out) {
        byte[] bytes = new byte[run.size()];
        for (int k = 0; k < bytes.length; k++) {
            bytes[k] = (byte) run.get(k)[0];
        }
        List<String> chars = text.characters(bytes);
        if (chars == null) {
            return BROKEN_BYTES;
        }
        int at = 0;
        for (int len : text.characterLengths(bytes)) {
            for (int k = at; k < at + len; k++) {
                if (run.get(k)[1] != run.get(at)[1]) {
                    return MIXED_BASES;
                }
            }
            at += len;
        }
        for (String ch : chars) {
            for (int k = 0; k < ch.length(); k++) {
                int unit = ch.charAt(k);
                int first = littleEndian ? unit & 0xff : unit >>> 8;
                int second = littleEndian ? unit >>> 8 : unit & 0xff;
                out.append(String.format("\\x%02x\\x%02x", first, second));
            }
        }
        run.clear();
        return null;
    }

    // ---- output

    private void row(String... fields) {
        StringBuilder sb = new StringBuilder();
        for (String f : fields) {
            if (sb.length() > 0) {
                sb.append('\t');
            }
            sb.append(escape(f));
        }
        rows.add(sb.toString());
    }

    /** Printable ASCII stays; backslash, tab, newline and everything else become Java-style escapes. */
    static String escape(String s) {
        StringBuilder sb = new StringBuilder(s.length());
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c == '\\') {
                sb.append("\\\\");
            } else if (c >= 0x20 && c < 0x7f) {
                sb.append(c);
            } else {
                sb.append(String.format("\\u%04x", (int) c));
            }
        }
        return sb.toString();
    }
}
