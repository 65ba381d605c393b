package vexmar;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.Set;
import java.util.TreeMap;

/**
 * Drives every native of the library with one {@link FuzzCase} and checks what must hold whatever
 * the input: no exception but the ones the library documents (ArrayIndexOutOfBoundsException "the
 * index is out of range" for indices outside the subject, IllegalStateException "handle is invalid"
 * for released objects), compile results of 0 or a negative code with a message, search, match and
 * region bounds inside the subject window, split pieces that rebuild the subject, and answers that
 * agree with each other (names, capture trees and their walks, region copies, bulk scans and
 * search loops). A broken rule ends the case with a {@link Failure}.
 */
final class FuzzDriver {
    static final String INDEX_MESSAGE = "the index is out of range";
    static final String HANDLE_MESSAGE = "handle is invalid";
    private static final int NOT_POSITION = OnigRegion.NOT_POSITION;

    /*
     * Faults of the engine that reach Java as they are: counted under "known fault" instead of
     * failing the run, so that the fuzzer goes on looking for others.
     */
    static final String KNOWN_BACKWARD_SEARCH_BEFORE_RANGE =
            "the engine's backward search may return a match that starts before range, e.g. a\u2eca ignoring case";
    static final String KNOWN_GROUP_BEGINS_AFTER_END =
            "the engine may report a group that begins after it ends, e.g. group 1 of (.?){3}\\B in \"abc\"";

    /** A broken rule: {@code kind} names the native and the rule, {@code detail} the values seen. */
    static final class Failure extends RuntimeException {
        private static final long serialVersionUID = 1L;
        final String kind;

        Failure(String kind, String detail) {
            super(kind + (detail.isEmpty() ? "" : ": " + detail));
            this.kind = kind;
        }
    }

    /** Thrown by the fuzzer's own callbacks and collections, to see that it reaches the caller. */
    static final class Planted extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Planted() {
            super("planted by the fuzzer");
        }
    }

    /** Counts of calls per native and outcome. */
    static final class Stats {
        final Map<String, Map<String, Long>> counts = new TreeMap<>();

        void count(String nativeName, String outcome) {
            counts.computeIfAbsent(nativeName, k -> new TreeMap<>()).merge(outcome, 1L, Long::sum);
        }

        long total(String nativeName) {
            Map<String, Long> m = counts.get(nativeName);
            return m == null ? 0 : m.values().stream().mapToLong(Long::longValue).sum();
        }

        String report() {
            StringBuilder sb = new StringBuilder();
            for (Map.Entry<String, Map<String, Long>> e : counts.entrySet()) {
                sb.append(String.format("  %-34s %9d :", e.getKey(), total(e.getKey())));
                for (Map.Entry<String, Long> o : e.getValue().entrySet()) {
                    sb.append(' ').append(o.getKey()).append('=').append(o.getValue()).append(';');
                }
                sb.setLength(sb.length() - 1);
                sb.append('\n');
            }
            return sb.toString();
        }
    }

    /** A collection whose {@code add} throws once it holds {@code room} pieces. */
    private static final class Full extends ArrayList<String> {
        private static final long serialVersionUID = 1L;
        private final int room;

        Full(int room) {
            this.room = room;
        }

        @Override
        public boolean add(String piece) {
            if (size() >= room) {
                throw new Planted();
            }
            return super.add(piece);
        }
    }

    private final Stats stats;
    private final FuzzTrace trace;
    private final OnigSyntaxType engineDefault;
    private FuzzCase c;
    private Random rnd;
    private int captures;

    FuzzDriver(Stats stats, FuzzTrace trace, OnigSyntaxType engineDefault) {
        this.stats = stats;
        this.trace = trace;
        this.engineDefault = engineDefault;
    }

    // ---- helpers ----

    private void step(String format, int... args) {
        trace.step(format, args);
    }

    private void count(String nativeName, String outcome) {
        stats.count(nativeName, outcome);
    }

    private Failure fail(String nativeName, String rule, String detail) {
        return new Failure(nativeName + ": " + rule, detail);
    }

    private Failure unexpected(String nativeName, RuntimeException e) {
        return new Failure(nativeName + ": unexpected " + e.getClass().getSimpleName(), String.valueOf(e.getMessage()));
    }

    private void known(String fault) {
        count("known fault", fault);
    }

    private static String outcome(int r) {
        return r >= 0 ? "match" : r == OnigRegex.ONIG_MISMATCH ? "no match" : "error " + r;
    }

    private interface Call {
        void run();
    }

    /** Runs {@code call}, which must raise {@code type} with {@code message}. */
    private void expectThrows(String nativeName, Class<? extends RuntimeException> type, String message, Call call) {
        try {
            call.run();
        } catch (RuntimeException e) {
            if (!type.isInstance(e) || (message != null && !message.equals(e.getMessage()))) {
                throw fail(nativeName, "wrong exception", "expected " + type.getSimpleName() + " \"" + message
                        + "\", got " + e);
            }
            count(nativeName, type == ArrayIndexOutOfBoundsException.class ? "index refused"
                    : type == IllegalStateException.class ? "released handle refused" : e.getClass().getSimpleName());
            return;
        }
        throw fail(nativeName, "no exception", "expected " + type.getSimpleName() + " \"" + message + "\"");
    }

    private int index(int length) {
        return switch (rnd.nextInt(7)) {
            case 0 -> 0;
            case 1, 2 -> length;
            case 3 -> Math.max(0, length - 1);
            default -> length == 0 ? 0 : rnd.nextInt(length + 1);
        };
    }

    private int invalidIndex(int length) {
        return switch (rnd.nextInt(5)) {
            case 0 -> -1;
            case 1 -> length + 1;
            case 2 -> Integer.MIN_VALUE;
            case 3 -> Integer.MAX_VALUE;
            default -> length + 1 + rnd.nextInt(1000);
        };
    }

    private int searchOption() {
        return switch (rnd.nextInt(10)) {
            case 0, 1 -> FuzzCase.randomOptions(rnd, FuzzCase.SEARCH_OPTIONS, 2);
            case 2 -> rnd.nextInt(30) == 0 ? rnd.nextInt() : 0;
            default -> OnigRegex.ONIG_OPTION_NONE;
        };
    }

    // ---- the case ----

    void run(FuzzCase fuzzCase) {
        c = fuzzCase;
        rnd = new Random(c.opsSeed);
        EngineLimits saved = EngineLimits.current();
        OnigSyntaxType syntax = null;
        OnigRegex regex = null;
        boolean defaultChanged = false;
        try {
            settings();
            if (rnd.nextInt(100) == 0) {
                builtInSyntaxNatives();
            }
            if (rnd.nextInt(50) == 0) {
                warningHooks();
            }
            errorMessages();
            syntax = makeSyntax();
            OnigSyntaxType compileWith = syntax;
            if (c.syntaxAsDefault) {
                step("onig_set_default_syntax");
                int r = OnigSyntaxType.onig_set_default_syntax(syntax);
                defaultChanged = true;
                count("onig_set_default_syntax", r == 0 ? "0" : "error " + r);
                step("ONIG_SYNTAX_DEFAULT");
                compileWith = OnigSyntaxType.defaultSyntax();
                count("ONIG_SYNTAX_DEFAULT", "ok");
                if (compileWith.handle != syntax.handle) {
                    throw fail("ONIG_SYNTAX_DEFAULT", "not the syntax just made the default", "");
                }
            }
            if (rnd.nextInt(60) == 0) {
                nullArguments(compileWith);
            }
            regex = compile(compileWith);
            if (regex != null) {
                exercise(regex, compileWith);
            }
        } finally {
            if (regex != null && regex.isValid()) {
                regex.close();
            }
            if (defaultChanged) {
                OnigSyntaxType.onig_set_default_syntax(engineDefault);
            }
            if (syntax != null && c.record && syntax.isValid()) {
                syntax.free();
            }
            saved.restore();
        }
    }

    private void settings() {
        step("onig_set_retry_limit_in_match(%)", (int) c.retryInMatch);
        expectSet("onig_set_retry_limit_in_match", OnigRegex.onig_set_retry_limit_in_match(c.retryInMatch));
        expectRead("onig_get_retry_limit_in_match", c.retryInMatch, OnigRegex.onig_get_retry_limit_in_match());
        step("onig_set_retry_limit_in_search(%)", (int) c.retryInSearch);
        expectSet("onig_set_retry_limit_in_search", OnigRegex.onig_set_retry_limit_in_search(c.retryInSearch));
        expectRead("onig_get_retry_limit_in_search", c.retryInSearch, OnigRegex.onig_get_retry_limit_in_search());
        step("onig_set_match_stack_limit_size(%)", c.stackLimit);
        expectSet("onig_set_match_stack_limit_size", OnigRegex.onig_set_match_stack_limit_size(c.stackLimit));
        expectRead("onig_get_match_stack_limit_size", c.stackLimit, OnigRegex.onig_get_match_stack_limit_size());
        step("onig_set_default_case_fold_flag(%)", c.defaultCaseFold);
        expectSet("onig_set_default_case_fold_flag", OnigRegex.onig_set_default_case_fold_flag(c.defaultCaseFold));
        expectRead("onig_get_default_case_fold_flag", c.defaultCaseFold, OnigRegex.onig_get_default_case_fold_flag());
        if (c.parseDepth > 0) {
            step("onig_set_parse_depth_limit(%)", c.parseDepth);
            expectSet("onig_set_parse_depth_limit", OnigRegex.onig_set_parse_depth_limit(c.parseDepth));
            expectRead("onig_get_parse_depth_limit", c.parseDepth, OnigRegex.onig_get_parse_depth_limit());
        }
    }

    private void expectSet(String nativeName, int result) {
        if (result != 0) {
            throw fail(nativeName, "setting refused", "result " + result);
        }
        count(nativeName, "0");
    }

    private void expectRead(String nativeName, long expected, long actual) {
        if (expected != actual) {
            throw fail(nativeName, "reads back another value", "set " + expected + ", read " + actual);
        }
        count(nativeName, "as set");
    }

    private void builtInSyntaxNatives() {
        long[] handles = {OnigRegex.ONIG_SYNTAX_ASIS(), OnigRegex.ONIG_SYNTAX_POSIX_BASIC(),
            OnigRegex.ONIG_SYNTAX_POSIX_EXTENDED(), OnigRegex.ONIG_SYNTAX_EMACS(), OnigRegex.ONIG_SYNTAX_GREP(),
            OnigRegex.ONIG_SYNTAX_GNU_REGEX(), OnigRegex.ONIG_SYNTAX_JAVA(), OnigRegex.ONIG_SYNTAX_PERL(),
            OnigRegex.ONIG_SYNTAX_PERL_NG(), OnigRegex.ONIG_SYNTAX_RUBY()};
        Set<Long> distinct = new HashSet<>();
        for (int i = 0; i < handles.length; i++) {
            String name = "ONIG_SYNTAX_" + FuzzCase.BUILT_IN_NAMES[i];
            if (handles[i] == 0 || handles[i] != FuzzCase.BUILT_INS[i].handle || !distinct.add(handles[i])) {
                throw fail(name, "not the engine's syntax", "handle " + handles[i]);
            }
            count(name, "ok");
        }
        long oniguruma = OnigRegex.ONIG_SYNTAX_ONIGURUMA();
        if (oniguruma == 0 || oniguruma != OnigSyntaxType.ONIGURUMA.handle || !distinct.add(oniguruma)) {
            throw fail("ONIG_SYNTAX_ONIGURUMA", "not the engine's syntax", "handle " + oniguruma);
        }
        count("ONIG_SYNTAX_ONIGURUMA", "ok");
        step("ONIG_SYNTAX_DEFAULT");
        if (OnigRegex.ONIG_SYNTAX_DEFAULT() != engineDefault.handle) {
            throw fail("ONIG_SYNTAX_DEFAULT", "not the engine default", "");
        }
        count("ONIG_SYNTAX_DEFAULT", "ok");
        count("useUnicodeLittleUnmarked", String.valueOf(OnigRegex.useUnicodeLittleUnmarked()));
        String version = OnigRegex.onig_version();
        if (version == null || version.isEmpty()) {
            throw fail("onig_version", "no version", "");
        }
        count("onig_version", "ok");
    }

    private void warningHooks() {
        step("onig_clear_warn_func");
        OnigRegex.onig_clear_warn_func();
        count("onig_clear_warn_func", "ok");
        OnigRegex.onig_clear_verb_warn_func();
        count("onig_clear_verb_warn_func", "ok");
        step("onig_set_warn_func");
        count("onig_set_warn_func", String.valueOf(OnigRegex.onig_set_warn_func()));
        count("onig_set_verb_warn_func", String.valueOf(OnigRegex.onig_set_verb_warn_func()));
    }

    private void errorMessages() {
        int code = switch (rnd.nextInt(4)) {
            case 0 -> rnd.nextInt();
            case 1 -> rnd.nextInt(20);
            default -> -rnd.nextInt(1300);
        };
        String param = switch (rnd.nextInt(4)) {
            case 0 -> null;
            case 1 -> c.pattern;
            case 2 -> new FuzzGrammar(rnd).subject("");
            default -> "<" + new FuzzGrammar(rnd).anyChar() + ">";
        };
        step("onig_error_code_to_str(%)", code);
        String message = OnigRegex.onig_error_code_to_str(code, param);
        if (message == null || message.isEmpty()) {
            throw fail("onig_error_code_to_str", "no message", "code " + code + ", param "
                    + (param == null ? "null" : FuzzCase.literal(param)));
        }
        count("onig_error_code_to_str", "message");
    }

    // ---- syntaxes ----

    private static int[] words(OnigSyntaxType s) {
        return new int[] {s.onig_get_syntax_op(), s.onig_get_syntax_op2(), s.onig_get_syntax_behavior(),
            s.onig_get_syntax_options()};
    }

    private void countGetters() {
        count("onig_get_syntax_op", "ok");
        count("onig_get_syntax_op2", "ok");
        count("onig_get_syntax_behavior", "ok");
        count("onig_get_syntax_options", "ok");
    }

    private OnigSyntaxType makeSyntax() {
        if (!c.record) {
            OnigSyntaxType s = FuzzCase.BUILT_INS[c.base];
            step("isBuiltIn");
            if (!s.isBuiltIn()) {
                throw fail("isBuiltIn", "a built-in syntax reads as a record", FuzzCase.BUILT_IN_NAMES[c.base]);
            }
            count("isBuiltIn", "true");
            if (rnd.nextInt(8) == 0) {
                builtInRefusesChanges(s);
            }
            return s;
        }
        OnigSyntaxType s;
        if (c.base < 0) {
            step("onig_syntax_new");
            s = new OnigSyntaxType(OnigSyntaxType.onig_syntax_new());
            count("onig_syntax_new", "ok");
            if (!Arrays.equals(words(s), new int[4])) {
                throw fail("onig_syntax_new", "a new record is not empty", Arrays.toString(words(s)));
            }
        } else {
            OnigSyntaxType base = FuzzCase.BUILT_INS[c.base];
            step("onig_copy_syntax");
            s = base.onig_copy_syntax();
            count("onig_copy_syntax", "ok");
            if (!Arrays.equals(words(s), words(base))) {
                throw fail("onig_copy_syntax", "the copy differs from its source", FuzzCase.BUILT_IN_NAMES[c.base]);
            }
        }
        countGetters();
        step("isBuiltIn");
        if (s.isBuiltIn()) {
            throw fail("isBuiltIn", "a record reads as built-in", "");
        }
        count("isBuiltIn", "false");
        step("onig_set_syntax_op(%)", c.op);
        s.onig_set_syntax_op(c.op);
        s.onig_set_syntax_op2(c.op2);
        s.onig_set_syntax_behavior(c.behavior);
        s.onig_set_syntax_options(c.syntaxOptions);
        count("onig_set_syntax_op", "ok");
        count("onig_set_syntax_op2", "ok");
        count("onig_set_syntax_behavior", "ok");
        count("onig_set_syntax_options", "ok");
        int[] expected = {c.op, c.op2, c.behavior, c.syntaxOptions};
        if (!Arrays.equals(words(s), expected)) {
            throw fail("onig_get_syntax_op", "a record does not read back what was set", Arrays.toString(words(s)));
        }
        countGetters();
        if (c.metaChars != null) {
            for (int kind = 0; kind < 6; kind++) {
                step("onig_set_meta_char(%, %)", kind, c.metaChars[kind]);
                int r = s.onig_set_meta_char(kind, c.metaChars[kind]);
                if (r != 0) {
                    throw fail("onig_set_meta_char", "a valid kind refused", "kind " + kind + ", result " + r);
                }
                count("onig_set_meta_char", "0");
            }
        }
        if (rnd.nextInt(6) == 0) {
            int kind = rnd.nextBoolean() ? 6 + rnd.nextInt(100) : -1 - rnd.nextInt(100);
            step("onig_set_meta_char(%, 0)", kind);
            int r = s.onig_set_meta_char(kind, '!');
            if (r >= 0) {
                throw fail("onig_set_meta_char", "an invalid kind accepted", "kind " + kind + ", result " + r);
            }
            count("onig_set_meta_char", "error " + r);
        }
        if (rnd.nextInt(6) == 0) {
            step("onig_copy_syntax (record)");
            OnigSyntaxType copy = s.onig_copy_syntax();
            count("onig_copy_syntax", "ok");
            if (!Arrays.equals(words(copy), expected) || copy.isBuiltIn()) {
                throw fail("onig_copy_syntax", "the copy of a record differs from it", Arrays.toString(words(copy)));
            }
            step("free (copy)");
            copy.free();
            count("free", "ok");
            expectThrows("onig_get_syntax_op", IllegalStateException.class, HANDLE_MESSAGE, copy::onig_get_syntax_op);
            expectThrows("free", IllegalStateException.class, HANDLE_MESSAGE, copy::free);
            expectThrows("isBuiltIn", IllegalStateException.class, HANDLE_MESSAGE, copy::isBuiltIn);
            expectThrows("onig_new", IllegalStateException.class, HANDLE_MESSAGE,
                    () -> new OnigRegex().onig_new("a", 0, copy, null));
        }
        return s;
    }

    private void builtInRefusesChanges(OnigSyntaxType s) {
        int[] before = words(s);
        step("onig_set_syntax_op (built-in)");
        s.onig_set_syntax_op(rnd.nextInt());
        s.onig_set_syntax_op2(rnd.nextInt());
        s.onig_set_syntax_behavior(rnd.nextInt());
        s.onig_set_syntax_options(rnd.nextInt());
        int r = s.onig_set_meta_char(rnd.nextInt(6), '!');
        step("free (built-in)");
        s.free();
        if (r != 0 || !Arrays.equals(words(s), before) || !s.isValid() || !s.isBuiltIn()) {
            throw fail("onig_set_syntax_op", "a built-in syntax changed", Arrays.toString(words(s)));
        }
        count("onig_set_syntax_op", "built-in left alone");
        count("onig_set_meta_char", "built-in left alone");
        count("free", "built-in left alone");
    }

    private void nullArguments(OnigSyntaxType syntax) {
        expectThrows("onig_new", NullPointerException.class, null,
                () -> new OnigRegex().onig_new(null, 0, syntax, null));
        expectThrows("onig_new", NullPointerException.class, null,
                () -> new OnigRegex().onig_new(c.pattern, 0, null, null));
        expectThrows("onig_new_deluxe", NullPointerException.class, null,
                () -> new OnigRegex().onig_new_deluxe(null, 0, syntax, 0, null));
    }

    // ---- compilation ----

    private OnigRegex compile(OnigSyntaxType syntax) {
        String[] holder = switch (rnd.nextInt(5)) {
            case 0 -> null;
            case 1 -> new String[0];
            case 2 -> new String[] {"keep0", "keep1", "keep2"};
            default -> new String[1];
        };
        String[] before = holder == null ? null : holder.clone();
        String nativeName = c.deluxe ? "onig_new_deluxe" : "onig_new";
        OnigRegex regex = new OnigRegex();
        step(nativeName);
        int rc;
        try {
            // onig_new gets the text compile() gives it (Java-style escapes rewritten), so that the
            // conveniences can be checked against it; onig_new_deluxe keeps the engine's raw reading.
            rc = c.deluxe ? regex.onig_new_deluxe(c.pattern, c.options, syntax, c.caseFold, holder)
                    : regex.onig_new(PatternReader.rewrite(c.pattern, c.options, syntax), c.options, syntax, holder);
        } catch (RuntimeException e) {
            throw unexpected(nativeName, e);
        }
        if (rc == OnigRegex.ONIG_NORMAL) {
            count(nativeName, "compiled");
            if (!regex.isValid()) {
                throw fail(nativeName, "0 but no pattern", "");
            }
            if (holder != null && !Arrays.equals(holder, before)) {
                throw fail(nativeName, "message holder written on success", Arrays.toString(holder));
            }
            return regex;
        }
        if (rc > 0) {
            throw fail(nativeName, "positive compile result", String.valueOf(rc));
        }
        count(nativeName, "error " + rc);
        if (regex.isValid()) {
            throw fail(nativeName, "a pattern stored on failure", "code " + rc);
        }
        if (holder != null && holder.length > 0) {
            if (holder[0] == null || holder[0].isEmpty() || holder[0].equals(before[0])) {
                throw fail(nativeName, "no message in the holder", "code " + rc + ", holder "
                        + Arrays.toString(holder));
            }
            for (int i = 1; i < holder.length; i++) {
                if (!holder[i].equals(before[i])) {
                    throw fail(nativeName, "holder element beyond 0 written", Arrays.toString(holder));
                }
            }
        }
        step("onig_error_code_to_str(%)", rc);
        String message = OnigRegex.onig_error_code_to_str(rc, null);
        String quoted = OnigRegex.onig_error_code_to_str(rc, c.pattern);
        if (message == null || message.isEmpty() || quoted == null || quoted.isEmpty()) {
            throw fail("onig_error_code_to_str", "no message for a compile error", "code " + rc);
        }
        count("onig_error_code_to_str", "message");
        return null;
    }

    // ---- a compiled pattern ----

    private void exercise(OnigRegex regex, OnigSyntaxType syntax) {
        queries(regex);
        Map<String, int[]> names = names(regex);
        boolean history = (syntax.onig_get_syntax_op2() & OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY) != 0;
        OnigRegex convenience = null;
        List<OnigRegion> regions = new ArrayList<>();
        try {
            if (!c.deluxe) {
                step("compile() for the UTF-8 twin");
                try {
                    convenience = OnigRegex.compile(c.pattern, c.options, syntax);
                } catch (OnigException e) {
                    throw fail("onig_new", "compile() refuses what onig_new accepted", e.getCode() + " "
                            + e.getMessage());
                }
            }
            OnigRegion region = newRegion(regions);
            OnigRegion other = newRegion(regions);
            int longest = c.subjects.stream().mapToInt(String::length).max().orElse(0);
            for (int si = 0; si < c.subjects.size(); si++) {
                String s = c.subjects.get(si);
                int rounds = 1 + rnd.nextInt(3);
                for (int k = 0; k < rounds; k++) {
                    int kind = rnd.nextInt(10);
                    if (kind < 4) {
                        search(regex, s, si, region, history);
                    } else if (kind < 6) {
                        match(regex, s, si, region, history);
                    } else if (kind < 7) {
                        searchOrMatchWithoutRegion(regex, s, si);
                    } else if (kind < 8) {
                        invalidIndices(regex, s, si, region);
                    } else {
                        search(regex, s, si, region, history);
                        backReferences(regex, names, region);
                    }
                    if (rnd.nextInt(3) == 0) {
                        // the region may still hold what a search in a longer subject left
                        region = regionOperations(region, other, longest, history, regions);
                    }
                }
                split(regex, convenience, s, si, other);
                scans(regex, convenience, s, si, other);
                cachedSubject(regex, convenience, s, si, history);
            }
            scanner(regex, convenience, syntax);
            if (rnd.nextInt(8) == 0) {
                scannerOfSeveral();
            }
            if (rnd.nextInt(8) == 0) {
                released(regex, region);
            }
        } finally {
            for (OnigRegion r : regions) {
                if (r.isValid()) {
                    r.close();
                }
            }
            if (convenience != null) {
                convenience.close();
            }
        }
    }

    private OnigRegion newRegion(List<OnigRegion> regions) {
        step("onig_region_new");
        OnigRegion region = new OnigRegion();
        count("onig_region_new", "ok");
        regions.add(region);
        return region;
    }

    private void queries(OnigRegex regex) {
        step("onig_number_of_captures");
        captures = regex.onig_number_of_captures();
        int names = regex.onig_number_of_names();
        int histories = regex.onig_number_of_capture_histories();
        // The engine may count more capture histories than captures ((?@<n>(?@a)) gives 2 and 1):
        // it counts groups before they are renumbered for named groups. Only the signs are checked.
        if (captures < 0 || names < 0 || histories < 0) {
            throw fail("onig_number_of_captures", "inconsistent counts", "captures " + captures + ", names " + names
                    + ", histories " + histories);
        }
        count("onig_number_of_captures", captures == 0 ? "0" : "> 0");
        count("onig_number_of_names", names == 0 ? "0" : "> 0");
        count("onig_number_of_capture_histories", histories == 0 ? "0" : "> 0");
        step("onig_get_options");
        regex.onig_get_options();
        count("onig_get_options", "ok");
        regex.onig_get_case_fold_flag();
        count("onig_get_case_fold_flag", "ok");
        count("onig_noname_group_capture_is_active", String.valueOf(regex.onig_noname_group_capture_is_active()));
    }

    private Map<String, int[]> names(OnigRegex regex) {
        Map<String, int[]> names = new TreeMap<>();
        int[] calls = {0};
        step("onig_foreach_name");
        int r = regex.onig_foreach_name((name, numbers, rx) -> {
            calls[0]++;
            if (rx != regex || name == null || numbers == null || names.put(name, numbers.clone()) != null) {
                throw new Failure("onig_foreach_name: bad callback arguments", String.valueOf(name));
            }
            return 0;
        });
        int expected = regex.onig_number_of_names();
        if (r != 0 || names.size() != expected) {
            throw fail("onig_foreach_name", "does not visit every name", "result " + r + ", visited " + names.size()
                    + ", onig_number_of_names " + expected);
        }
        count("onig_foreach_name", names.isEmpty() ? "no names" : "names");
        for (Map.Entry<String, int[]> e : names.entrySet()) {
            String name = e.getKey();
            int[] numbers = e.getValue();
            for (int n : numbers) {
                if (n < 1 || n > captures) {
                    throw fail("onig_foreach_name", "group number outside the pattern", FuzzCase.literal(name) + " "
                            + Arrays.toString(numbers));
                }
            }
            step("onig_name_to_group_numbers");
            int[] looked = regex.onig_name_to_group_numbers(name);
            if (!Arrays.equals(looked, numbers)) {
                throw fail("onig_name_to_group_numbers", "differs from the enumeration", FuzzCase.literal(name) + " "
                        + Arrays.toString(looked) + " vs " + Arrays.toString(numbers));
            }
            count("onig_name_to_group_numbers", "defined");
            step("onig_name_to_backref_number");
            int backref = regex.onig_name_to_backref_number(name, null);
            if (Arrays.stream(numbers).noneMatch(n -> n == backref)) {
                throw fail("onig_name_to_backref_number", "not one of the name's groups", FuzzCase.literal(name) + " "
                        + backref + " vs " + Arrays.toString(numbers));
            }
            count("onig_name_to_backref_number", "defined");
        }
        String undefined = "\u0000" + new FuzzGrammar(rnd).anyChar();
        step("onig_name_to_group_numbers (undefined)");
        int[] none = regex.onig_name_to_group_numbers(undefined);
        int backref = regex.onig_name_to_backref_number(undefined, null);
        if (none == null || none.length != 0 || backref >= 0) {
            throw fail("onig_name_to_group_numbers", "an undefined name is found", Arrays.toString(none) + " "
                    + backref);
        }
        count("onig_name_to_group_numbers", "undefined");
        count("onig_name_to_backref_number", "undefined " + backref);
        if (regex.onig_name_to_group_numbers(null) != null || regex.onig_name_to_backref_number(null, null) != -1) {
            throw fail("onig_name_to_group_numbers", "a null name is looked up", "");
        }
        count("onig_name_to_group_numbers", "null name");
        if (!names.isEmpty() && rnd.nextInt(3) == 0) {
            int stop = 1 + rnd.nextInt(100);
            calls[0] = 0;
            step("onig_foreach_name (stopping)");
            int s = regex.onig_foreach_name((name, numbers, rx) -> {
                calls[0]++;
                return stop;
            });
            if (s != stop || calls[0] != 1) {
                throw fail("onig_foreach_name", "a non-zero callback result does not stop it", "result " + s
                        + ", calls " + calls[0]);
            }
            count("onig_foreach_name", "stopped");
        }
        if (!names.isEmpty() && rnd.nextInt(8) == 0) {
            step("onig_foreach_name (throwing)");
            expectThrows("onig_foreach_name", Planted.class, null,
                    () -> regex.onig_foreach_name((name, numbers, rx) -> {
                        throw new Planted();
                    }));
        }
        return names;
    }

    private void backReferences(OnigRegex regex, Map<String, int[]> names, OnigRegion region) {
        for (Map.Entry<String, int[]> e : names.entrySet()) {
            step("onig_name_to_backref_number (region)");
            int backref = regex.onig_name_to_backref_number(e.getKey(), region);
            if (Arrays.stream(e.getValue()).noneMatch(n -> n == backref)) {
                throw fail("onig_name_to_backref_number", "not one of the name's groups, with a region",
                        FuzzCase.literal(e.getKey()) + " " + backref + " vs " + Arrays.toString(e.getValue()));
            }
            count("onig_name_to_backref_number", "with a region");
        }
    }

    // ---- search and match ----

    private void search(OnigRegex regex, String s, int si, OnigRegion region, boolean history) {
        int len = s.length();
        int end = rnd.nextInt(4) == 0 ? index(len) : len;
        int start = index(end);
        int range = rnd.nextBoolean() ? end : index(end);
        if (rnd.nextInt(5) == 0) {
            range = index(start); // backward
        }
        int option = searchOption();
        step("onig_search(subject#%, end=%, start=%, range=%, option=%)", si, end, start, range, option);
        int r;
        try {
            r = regex.onig_search(s, end, start, range, region, option);
        } catch (RuntimeException e) {
            throw unexpected("onig_search", e);
        }
        String direction = range >= start ? "forward " : "backward ";
        count("onig_search", direction + outcome(r));
        if (r >= 0 && (r < Math.min(start, range) || r > Math.max(start, range))) {
            if (range <= start && r < range) {
                known(KNOWN_BACKWARD_SEARCH_BEFORE_RANGE);
            } else {
                throw fail("onig_search", "match starts outside the search range", "result " + r + ", start " + start
                        + ", range " + range);
            }
        }
        if (r > end) {
            throw fail("onig_search", "match starts beyond the end", "result " + r + ", end " + end);
        }
        checkRegion("onig_search", region, end, r, -1, history);
    }

    private void match(OnigRegex regex, String s, int si, OnigRegion region, boolean history) {
        int len = s.length();
        int end = rnd.nextInt(4) == 0 ? index(len) : len;
        int at = index(end);
        int option = searchOption();
        step("onig_match(subject#%, end=%, at=%, option=%)", si, end, at, option);
        int r;
        try {
            r = regex.onig_match(s, end, at, region, option);
        } catch (RuntimeException e) {
            throw unexpected("onig_match", e);
        }
        count("onig_match", outcome(r));
        if (r >= 0 && at + r > end) {
            throw fail("onig_match", "match runs beyond the end", "length " + r + ", at " + at + ", end " + end);
        }
        checkRegion("onig_match", region, end, r >= 0 ? at : r, r, history);
    }

    private void searchOrMatchWithoutRegion(OnigRegex regex, String s, int si) {
        int len = s.length();
        int start = index(len);
        step("onig_search(subject#%, end=%, start=%, range=%) no region", si, len, start, len);
        int r = regex.onig_search(s, len, start, len, null, OnigRegex.ONIG_OPTION_NONE);
        if (r >= 0 && (r < start || r > len)) {
            throw fail("onig_search", "match starts outside the search range (no region)", "result " + r);
        }
        count("onig_search", "no region " + outcome(r));
        step("onig_match(subject#%, end=%, at=%) no region", si, len, start);
        int m = regex.onig_match(s, len, start, null, OnigRegex.ONIG_OPTION_NONE);
        if (m >= 0 && start + m > len) {
            throw fail("onig_match", "match runs beyond the end (no region)", "length " + m);
        }
        count("onig_match", "no region " + outcome(m));
        // Per-call limits equal to the engine-wide ones give the engine-wide answers.
        OnigMatchParam same = OnigMatchParam.retryLimits(OnigRegex.onig_get_retry_limit_in_match(),
                OnigRegex.onig_get_retry_limit_in_search());
        step("onig_search(subject#%, end=%, start=%, range=%) no region, engine-wide limits per call", si, len, start, len);
        int rl = regex.onig_search(s, len, start, len, null, OnigRegex.ONIG_OPTION_NONE, same);
        if (rl != r) {
            throw fail("onig_search_with_limits", "the engine-wide limits passed per call change the answer",
                    rl + " vs " + r);
        }
        count("onig_search_with_limits", outcome(rl));
        int ml = regex.onig_match(s, len, start, null, OnigRegex.ONIG_OPTION_NONE, same);
        if (ml != m) {
            throw fail("onig_match_with_limits", "the engine-wide limits passed per call change the answer",
                    ml + " vs " + m);
        }
        count("onig_match_with_limits", outcome(ml));
    }

    private void invalidIndices(OnigRegex regex, String s, int si, OnigRegion region) {
        int len = s.length();
        int[] idx = {index(len), index(len), index(len)};
        int which = rnd.nextInt(3);
        idx[which] = which == 0 ? invalidIndex(len) : rnd.nextBoolean() ? invalidIndex(len) : idx[0] + 1;
        boolean valid = idx[0] >= 0 && idx[0] <= len && idx[1] >= 0 && idx[1] <= idx[0] && idx[2] >= 0
                && idx[2] <= idx[0];
        int end = idx[0];
        int start = idx[1];
        int range = idx[2];
        step("onig_search(subject#%, end=%, start=%, range=%) invalid", si, end, start, range);
        if (valid) {
            regex.onig_search(s, end, start, range, region, 0);
            count("onig_search", "valid after all");
            return;
        }
        expectThrows("onig_search", ArrayIndexOutOfBoundsException.class, INDEX_MESSAGE,
                () -> regex.onig_search(s, end, start, range, region, 0));
        boolean matchValid = end >= 0 && end <= len && start >= 0 && start <= end;
        step("onig_match(subject#%, end=%, at=%) invalid", si, end, start);
        if (!matchValid) {
            expectThrows("onig_match", ArrayIndexOutOfBoundsException.class, INDEX_MESSAGE,
                    () -> regex.onig_match(s, end, start, null, 0));
        }
    }

    /**
     * Bounds of every group after a search or match: unmatched (both 2147483647) or inside [0, end];
     * group 0 set exactly when the call matched; the capture-history tree agrees with them.
     */
    private void checkRegion(String nativeName, OnigRegion region, int end, int start, int matchLength,
            boolean history) {
        step("count");
        int n = region.count();
        count("count", "ok");
        boolean matched = start >= 0;
        if (matched && n != captures + 1) {
            throw fail(nativeName, "region count is not the number of groups + 1", n + " vs " + (captures + 1));
        }
        for (int g = 0; g < n; g++) {
            step("begin(%) / end(%)", g, g);
            int b = region.begin(g);
            int e = region.end(g);
            if (b == NOT_POSITION || e == NOT_POSITION) {
                if (b != e || (g == 0 && matched)) {
                    throw fail(nativeName, "group half unmatched", "group " + g + ": " + b + ".." + e);
                }
                continue;
            }
            if (b < 0 || e < 0 || b > end || e > end) {
                throw fail(nativeName, "group bound outside the subject window", "group " + g + ": " + b + ".." + e
                        + ", end " + end);
            }
            if (b > e) {
                known(KNOWN_GROUP_BEGINS_AFTER_END);
            }
        }
        count("begin", "ok");
        count("end", "ok");
        if (matched) {
            int e0 = region.end(0);
            if (e0 < start || (matchLength >= 0 && e0 != start + matchLength)) {
                throw fail(nativeName, "group 0 does not end where the match does", "end(0) " + e0 + ", start " + start
                        + ", length " + matchLength);
            }
            // A find after it starts where it ended, or one character on when it made no progress.
            step("nextSearchStart");
            int next = region.nextSearchStart();
            boolean progress = e0 != region.begin(0) && e0 > start;
            boolean byRule = progress ? next == e0 : e0 >= end ? next == -1 : next == e0 + 1 || next == e0 + 2;
            if (!byRule) {
                throw fail("nextSearchStart", "the next find does not start by the progress rule", "next " + next
                        + ", match " + region.begin(0) + ".." + e0 + " found at " + start + ", end " + end);
            }
            count("nextSearchStart", progress ? "at the end" : next < 0 ? "none" : "stepped");
        }
        int bad = rnd.nextBoolean() ? n : rnd.nextBoolean() ? -1 : invalidIndex(n);
        step("begin(%) invalid", bad);
        expectThrows("begin", ArrayIndexOutOfBoundsException.class, INDEX_MESSAGE, () -> region.begin(bad));
        expectThrows("end", ArrayIndexOutOfBoundsException.class, INDEX_MESSAGE, () -> region.end(bad));
        checkTree(region, end, history);
    }

    // ---- capture history ----

    /** The visits a walk of the tree under {@code node} makes, in order: {group, begin, end, level, at}. */
    private void walk(OnigCaptureTreeNode node, int level, int end, List<int[]> visits, int[] budget) {
        if (--budget[0] < 0) {
            return;
        }
        int b = node.getBegin();
        int e = node.getEnd();
        if (node.getGroup() < 0 || node.getGroup() > captures) {
            throw fail("getChildNode", "node of a group the pattern lacks", node.toString());
        }
        if (b != NOT_POSITION || e != NOT_POSITION) {
            if (b < 0 || e < 0 || b > end || e > end || b > e) {
                throw fail("getChildNode", "node bound outside the subject window", node + ", end " + end);
            }
        }
        if (node.getChildCount() < 0 || node.getAllocated() < node.getChildCount()) {
            throw fail("getChildNode", "node child counts inconsistent", node.toString());
        }
        visits.add(new int[] {node.getGroup(), b, e, level, OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_FIRST});
        for (int i = 0; i < node.getChildCount(); i++) {
            step("getChildNode(%)", i);
            OnigCaptureTreeNode child = node.child(i);
            count("getChildNode", "child");
            if (child == null) {
                throw fail("getChildNode", "no child object", node + " child " + i);
            }
            walk(child, level + 1, end, visits, budget);
        }
        if (rnd.nextInt(4) == 0) {
            int bad = rnd.nextBoolean() ? node.getChildCount() : invalidIndex(node.getChildCount());
            step("getChildNode(%) invalid", bad);
            expectThrows("getChildNode", ArrayIndexOutOfBoundsException.class, INDEX_MESSAGE, () -> node.child(bad));
        }
        visits.add(new int[] {node.getGroup(), b, e, level, OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_LAST});
    }

    private List<int[]> treeVisits(OnigRegion region, int end) {
        step("onig_get_capture_tree");
        OnigCaptureTreeNode root;
        try {
            root = region.onig_get_capture_tree();
        } catch (IllegalStateException e) {
            if (!HANDLE_MESSAGE.equals(e.getMessage())) {
                throw unexpected("onig_get_capture_tree", e);
            }
            count("onig_get_capture_tree", "no tree");
            return null;
        }
        count("onig_get_capture_tree", "tree");
        if (OnigCaptureTreeNode.getChildNode(0, rnd.nextInt(3) - 1) != null) {
            throw fail("getChildNode", "a node object for handle 0", "");
        }
        List<int[]> visits = new ArrayList<>();
        walk(root, 0, end, visits, new int[] {10_000});
        return visits;
    }


    private void checkTree(OnigRegion region, int end, boolean history) {
        OnigCaptureTreeNode node = region.getNode();
        List<int[]> visits = treeVisits(region, end);
        if (node != null && !history) {
            throw fail("onig_search", "capture-history node without capture history", node.toString());
        }
        if (history && (node == null) != (visits == null)) {
            throw fail("onig_search", "node field and onig_get_capture_tree disagree", node + " vs " + visits);
        }
        if (node != null && (node.getGroup() != visits.get(0)[0] || node.getBegin() != visits.get(0)[1]
                || node.getEnd() != visits.get(0)[2])) {
            throw fail("onig_search", "node field is not the root of the tree", node.toString());
        }
        traverse(region, visits);
    }

    private void traverse(OnigRegion region, List<int[]> visits) {
        int at = switch (rnd.nextInt(8)) {
            case 0 -> 0;
            case 1 -> rnd.nextInt();
            case 2, 3 -> OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_LAST;
            case 4 -> OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_BOTH;
            default -> OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_FIRST;
        };
        List<int[]> expected = new ArrayList<>();
        if (visits != null) {
            for (int[] v : visits) {
                if ((v[4] & at) != 0) {
                    expected.add(v);
                }
            }
        }
        int stopAt = expected.isEmpty() || rnd.nextInt(4) != 0 ? -1 : rnd.nextInt(expected.size());
        boolean plant = stopAt >= 0 && rnd.nextInt(4) == 0;
        List<int[]> seen = new ArrayList<>();
        step("onig_capture_tree_traverse(at=%)", at);
        int r;
        try {
            r = region.onig_capture_tree_traverse((group, begin, end, level, when) -> {
                seen.add(new int[] {group, begin, end, level, when});
                if (seen.size() - 1 == stopAt) {
                    if (plant) {
                        throw new Planted();
                    }
                    return 42;
                }
                return 0;
            }, at);
        } catch (Planted e) {
            count("onig_capture_tree_traverse", "callback threw");
            if (seen.size() != stopAt + 1) {
                throw fail("onig_capture_tree_traverse", "walk went on after the callback threw", seen.size() + "");
            }
            return;
        }
        if (plant) {
            throw fail("onig_capture_tree_traverse", "exception of the callback lost", "");
        }
        int wanted = stopAt >= 0 ? 42 : 0;
        List<int[]> wantedVisits = stopAt >= 0 ? expected.subList(0, stopAt + 1) : expected;
        if (r != wanted || seen.size() != wantedVisits.size()
                || !Arrays.deepEquals(seen.toArray(), wantedVisits.toArray())) {
            throw fail("onig_capture_tree_traverse", "walk differs from the node objects", "at " + at + ", result " + r
                    + ", visits " + describe(seen) + " vs " + describe(wantedVisits));
        }
        count("onig_capture_tree_traverse", stopAt >= 0 ? "stopped" : expected.isEmpty() ? "no visits" : "walked");
    }

    private static boolean sameTree(List<int[]> source, List<int[]> copy) {
        if (source.size() != copy.size()) {
            return false;
        }
        for (int i = 0; i < source.size(); i++) {
            int[] a = source.get(i);
            int[] b = copy.get(i);
            for (int k = 1; k < a.length; k++) {
                if (a[k] != b[k]) {
                    return false;
                }
            }
            if (a[0] != b[0]) {
                return false;
            }
        }
        return true;
    }

    private static String describe(List<int[]> visits) {
        StringBuilder sb = new StringBuilder("[");
        for (int[] v : visits) {
            sb.append(Arrays.toString(v));
        }
        return sb.append(']').toString();
    }

    // ---- region operations ----

    private static int[] snapshot(OnigRegion region) {
        int n = region.count();
        int[] s = new int[1 + 2 * Math.max(n, 0)];
        s[0] = n;
        for (int g = 0; g < n; g++) {
            s[1 + 2 * g] = region.begin(g);
            s[2 + 2 * g] = region.end(g);
        }
        return s;
    }

    private OnigRegion regionOperations(OnigRegion region, OnigRegion other, int end, boolean history,
            List<OnigRegion> regions) {
        int[] before = snapshot(region);
        step("allocated");
        int allocated = region.allocated();
        if (before[0] >= 0 && allocated < before[0]) {
            throw fail("allocated", "less room than entries", allocated + " < " + before[0]);
        }
        count("allocated", "ok");
        switch (rnd.nextInt(7)) {
            case 0, 1 -> {
                List<int[]> tree = treeVisits(region, end);
                step("onig_region_copy");
                region.onig_region_copy(other);
                count("onig_region_copy", "into another");
                int[] copied = snapshot(other);
                if (!Arrays.equals(copied, before) || !Arrays.equals(snapshot(region), before)) {
                    throw fail("onig_region_copy", "copy differs from its source", Arrays.toString(copied) + " vs "
                            + Arrays.toString(before));
                }
                List<int[]> copiedTree = treeVisits(other, end);
                if ((tree == null) != (copiedTree == null) || (tree != null && !sameTree(tree, copiedTree))) {
                    throw fail("onig_region_copy", "copied capture tree differs", describe(tree) + " vs "
                            + describe(copiedTree));
                }
            }
            case 2 -> {
                step("onig_region_copy (itself)");
                region.onig_region_copy(region);
                region.onig_region_copy(null);
                count("onig_region_copy", "itself and null");
                if (!Arrays.equals(snapshot(region), before)) {
                    throw fail("onig_region_copy", "copy into itself or null changed the region", "");
                }
            }
            case 3 -> {
                step("onig_region_clear");
                region.onig_region_clear();
                count("onig_region_clear", "ok");
                int[] after = snapshot(region);
                for (int i = 1; i < after.length; i++) {
                    if (after[0] != before[0] || after[i] != NOT_POSITION) {
                        throw fail("onig_region_clear", "bounds left after a clear", Arrays.toString(after));
                    }
                }
                if (treeVisits(region, end) != null) {
                    throw fail("onig_region_clear", "capture tree left after a clear", "");
                }
            }
            case 4 -> {
                int size = rnd.nextInt(44) - 3;
                step("onig_region_resize(%)", size);
                region.onig_region_resize(size);
                count("onig_region_resize", size < 0 ? "negative" : "ok");
                if (region.count() != size || region.allocated() < size) {
                    throw fail("onig_region_resize", "count is not the new size", region.count() + " vs " + size);
                }
                if (size > 0) {
                    region.begin(size - 1); // may be uninitialised after growth; read only for safety
                }
                expectThrows("begin", ArrayIndexOutOfBoundsException.class, INDEX_MESSAGE,
                        () -> region.begin(Math.max(size, 0)));
            }
            case 5 -> {
                int flag = rnd.nextInt(4) == 0 ? 0 : 1;
                step("onig_region_free(%)", flag);
                region.onig_region_free(flag);
                count("onig_region_free", "flag " + flag);
                expectThrows("count", IllegalStateException.class, HANDLE_MESSAGE, region::count);
                expectThrows("onig_region_free", IllegalStateException.class, HANDLE_MESSAGE,
                        () -> region.onig_region_free(1));
                return newRegion(regions);
            }
            default -> {
                List<int[]> tree = treeVisits(region, end);
                if (tree != null) {
                    traverse(region, tree);
                }
            }
        }
        return region;
    }

    // ---- split ----

    /**
     * The pieces a split must produce, found with onig_search by the rules of the split: the search
     * starts where the last match ended, one code unit later from the first match on that made no
     * progress (an empty one, or one that ends where it was found, as \\K in a look-behind allows
     * with a begin before that). Returns null when the walk does not end.
     */
    private Integer splitWalk(OnigRegex regex, String s, int limit, int option, OnigRegion region,
            List<String> pieces, List<int[]> matches) {
        int n = s.length();
        int p = 0;
        int advance = 0;
        int remaining = limit;
        int last;
        for (int searches = 0;; searches++) {
            if (p + advance > n) {
                last = OnigRegex.ONIG_MISMATCH;
                break;
            }
            if (searches > 2 * n + 2) {
                return null;
            }
            int from = p + advance;
            step("onig_search (split walk) start=%", from);
            int r = regex.onig_search(s, n, from, n, region, option);
            last = r >= 0 ? 2 * r : r;
            if (r < 0) {
                break;
            }
            pieces.add(s.substring(p, r));
            p = region.end(0);
            matches.add(new int[] {r, p});
            boolean noProgress = region.begin(0) == region.end(0) || p <= r;
            if (--remaining == 0) {
                break;
            }
            if (noProgress) {
                if (p + 1 >= n) {
                    break;
                }
                advance = 1;
            }
        }
        if (p < n) {
            pieces.add(s.substring(p));
        }
        return last;
    }

    private void split(OnigRegex regex, OnigRegex convenience, String s, int si, OnigRegion work) {
        int limit = switch (rnd.nextInt(8)) {
            case 0 -> -1 - rnd.nextInt(3);
            case 1, 2 -> 1 + rnd.nextInt(3);
            case 3 -> rnd.nextInt();
            default -> 0;
        };
        int option = rnd.nextInt(5) == 0 ? searchOption() : 0;
        List<String> expected = new ArrayList<>();
        List<int[]> matches = new ArrayList<>();
        Integer walked = splitWalk(regex, s, limit, option, work, expected, matches);
        if (walked == null) {
            // onig_split itself would not end either, appending empty pieces until the heap is exhausted
            throw fail("onig_split", "its rules never end", "limit " + limit + ", first pieces "
                    + literals(expected.subList(0, Math.min(10, expected.size()))));
        }
        int expectedResult = walked;
        boolean throwing = rnd.nextInt(8) == 0;
        int room = throwing ? rnd.nextInt(expected.size() + 1) : Integer.MAX_VALUE;
        Collection<String> pieces = throwing ? new Full(room) : new ArrayList<>();
        step("onig_split(subject#%, limit=%, option=%)", si, limit, option);
        int r;
        try {
            r = regex.onig_split(s, limit, option, pieces);
        } catch (Planted e) {
            if (expected.size() <= room || !pieces.equals(expected.subList(0, room))) {
                throw fail("onig_split", "pieces before a throwing add differ", pieces + " vs " + expected);
            }
            count("onig_split", "add threw");
            return;
        } catch (RuntimeException e) {
            throw unexpected("onig_split", e);
        }
        if (expected.size() > room) {
            throw fail("onig_split", "exception of add lost", "");
        }
        count("onig_split", limit > 0 ? "limit " + outcome(r) : outcome(r));
        if (!pieces.equals(expected) || r != expectedResult) {
            throw fail("onig_split", "differs from a walk of onig_search", "limit " + limit + ", option " + option
                    + ", result " + r + " vs " + expectedResult + ", pieces " + literals(pieces) + " vs "
                    + literals(expected));
        }
        StringBuilder rebuilt = new StringBuilder();
        List<String> list = new ArrayList<>(pieces);
        for (int i = 0; i < list.size(); i++) {
            rebuilt.append(list.get(i));
            if (i < matches.size()) {
                rebuilt.append(s, matches.get(i)[0], matches.get(i)[1]);
            }
        }
        if (list.size() < matches.size() || !rebuilt.toString().equals(s)) {
            throw fail("onig_split", "pieces and matches do not rebuild the subject", literals(list) + " -> "
                    + FuzzCase.literal(rebuilt.toString()));
        }
        if (option == OnigRegex.ONIG_OPTION_NONE) {
            convenienceSplit("utf-16", regex, s, limit, list, r);
            if (convenience != null) {
                convenienceSplit("twin", convenience, s, limit, list, r);
            }
        }
    }

    /** OnigRegex.split, which cuts in Java from the bounds of one native call, against onig_split. */
    private void convenienceSplit(String label, OnigRegex regex, String s, int limit, List<String> expected,
            int expectedResult) {
        step("split " + label + " limit=%", limit);
        List<String> pieces;
        try {
            pieces = regex.split(s, limit);
        } catch (OnigException e) {
            count("onig_split_cuts", label + " error " + e.getCode());
            if (expectedResult < OnigRegex.ONIG_MISMATCH && label.equals("utf-16") && e.getCode() != expectedResult) {
                throw fail("onig_split_cuts", "another error than onig_split", e.getCode() + " vs " + expectedResult);
            }
            return;
        }
        count("onig_split_cuts", label + " ok");
        if (expectedResult < OnigRegex.ONIG_MISMATCH) {
            if (label.equals("utf-16")) {
                throw fail("onig_split_cuts", "no error where onig_split met one", "code " + expectedResult);
            }
            return; // the twin's retry counts differ from those of the UTF-16 pattern
        }
        if (!pieces.equals(expected)) {
            throw fail("onig_split_cuts", "split() differs from onig_split", label + " limit " + limit + ": "
                    + literals(pieces) + " vs " + literals(expected));
        }
    }

    private static String literals(Collection<String> pieces) {
        StringBuilder sb = new StringBuilder("[");
        for (String p : pieces) {
            sb.append(sb.length() > 1 ? ", " : "").append(FuzzCase.literal(p));
        }
        return sb.append(']').toString();
    }

    // ---- bulk scans ----

    /** {status, bounds...} of findAll, status 0 or the engine's error code. */
    private int[] findAll(String label, OnigRegex regex, String s, int start, int end) {
        List<OnigMatch> matches;
        step("findAll " + label + " [%, %)", start, end);
        try {
            matches = regex.findAll(s, start, end);
        } catch (OnigException e) {
            if (e.getCode() >= 0 || e.getMessage() == null || e.getMessage().isEmpty()) {
                throw fail("onig_scan_all", "error without code or message", e.getCode() + " " + e.getMessage());
            }
            count("onig_scan_all", label + " error " + e.getCode());
            return new int[] {e.getCode()};
        }
        count("onig_scan_all", label + (matches.isEmpty() ? " none" : " matches"));
        int[] result = new int[1 + matches.size() * 2 * (captures + 1)];
        int i = 1;
        for (OnigMatch m : matches) {
            if (m.groupCount() != captures) {
                throw fail("onig_scan_all", "group count differs from the pattern's", m.groupCount() + " vs "
                        + captures);
            }
            for (int g = 0; g <= captures; g++) {
                int b = m.start(g);
                int e = m.end(g);
                if ((b == -1) != (e == -1) || (b != -1 && (b < 0 || e < 0 || b > end || e > end))
                        || (g == 0 && b == -1)) {
                    throw fail("onig_scan_all", "match bound outside the subject window", "group " + g + ": " + b
                            + ".." + e + ", window [" + start + ", " + end + ")");
                }
                if (b > e) {
                    known(KNOWN_GROUP_BEGINS_AFTER_END);
                }
                result[i++] = b;
                result[i++] = e;
            }
        }
        return result;
    }

    /**
     * The matches of onig_scan_batch calls of at most {@code max} matches each, every call starting
     * where the last match of the one before says: {0, bounds...}, or {the engine's error code}.
     */
    private int[] batchLoop(OnigRegex regex, String s, OnigString held, int start, int end, OnigRegex twin, int max) {
        List<Integer> bounds = new ArrayList<>();
        int p = start;
        while (p >= 0) {
            step(held != null ? "onig_scan_batch_string start=% max=%" : "onig_scan_batch start=% max=%", p, max);
            int[] b = held != null ? regex.onig_scan_batch_string(held, p, end, 0, twin, max)
                    : regex.onig_scan_batch(s, p, end, 0, twin, max);
            int width = 2 * b[1];
            int n = (b.length - 2) / (width + 1);
            if (n > max) {
                throw fail("onig_scan_batch", "more matches than asked for", n + " > " + max);
            }
            for (int i = 2; i < b.length; i += width + 1) {
                for (int k = 0; k < width; k++) {
                    bounds.add(b[i + k]);
                }
                p = b[i + width];
            }
            if (b[0] < 0) {
                count("onig_scan_batch", "error " + b[0]);
                return new int[] {b[0]};
            }
            if (n < max) {
                break;
            }
        }
        count("onig_scan_batch", bounds.isEmpty() ? "none" : "matches");
        int[] result = new int[1 + bounds.size()];
        for (int i = 0; i < bounds.size(); i++) {
            result[i + 1] = bounds.get(i);
        }
        return result;
    }

    private void scans(OnigRegex regex, OnigRegex convenience, String s, int si, OnigRegion work) {
        int len = s.length();
        int start = rnd.nextInt(3) == 0 ? index(len) : 0;
        int end = rnd.nextInt(3) == 0 ? Math.max(start, index(len)) : len;
        int[] utf16 = findAll("utf-16", regex, s, start, end);
        int[] walk = ScanOracle.searchLoop(regex, s, start, end, work,
                p -> step("onig_search (scan walk) start=%", p));
        if (utf16[0] == 0 && walk[0] == 0 && !Arrays.equals(utf16, walk)) {
            throw fail("onig_scan_all", "differs from a loop of onig_search", "subject#" + si + " [" + start + ", "
                    + end + "): " + Arrays.toString(utf16) + " vs " + Arrays.toString(walk));
        }
        // Chosen from the case rather than drawn from rnd, which would change every later case.
        int pick = start * 31 + end + si;
        int[] batched;
        try (OnigString held = (pick & 8) != 0 ? new OnigString(s) : null) {
            batched = batchLoop(regex, s, held, start, end, convenience != null && (pick & 4) != 0
                    ? BulkScans.twinFor(convenience, s) : null, 1 + (pick & 3));
            if (held != null) {
                count("onig_scan_batch_string", batched[0] < 0 ? "error " + batched[0] : "ok");
            }
        }
        if (utf16[0] == 0 && batched[0] == 0 && !Arrays.equals(utf16, batched)) {
            throw fail("onig_scan_batch", "batches differ from onig_scan_all", "subject#" + si + " [" + start + ", "
                    + end + "): " + Arrays.toString(batched) + " vs " + Arrays.toString(utf16));
        }
        if (convenience != null) {
            int[] twin = findAll("twin", convenience, s, start, end);
            if (utf16[0] == 0 && twin[0] == 0 && !Arrays.equals(utf16, twin)) {
                throw fail("onig_scan_all", "the UTF-8 twin finds other matches", "subject#" + si + " [" + start
                        + ", " + end + "): " + Arrays.toString(twin) + " vs " + Arrays.toString(utf16));
            }
            count("onig_new_utf8_twin", BulkScans.twinFor(convenience, s) != null ? "twin" : "refused");
            if (start == 0 && end == len) {
                step("count (twin)");
                int n;
                try {
                    n = convenience.count(s);
                } catch (OnigException e) {
                    n = e.getCode();
                }
                int expected = twin[0] < 0 ? twin[0] : (twin.length - 1) / (2 * (captures + 1));
                if (twin[0] == 0 && n != expected) {
                    throw fail("onig_scan_count", "count differs from findAll", n + " vs " + expected);
                }
                count("onig_scan_count", n < 0 ? "error " + n : "ok");
            }
        }
        if (start == 0 && end == len) {
            step("count (utf-16)");
            int n;
            try {
                n = regex.count(s);
            } catch (OnigException e) {
                n = e.getCode();
            }
            int expected = (utf16.length - 1) / (2 * (captures + 1));
            if (utf16[0] == 0 && n != expected) {
                throw fail("onig_scan_count", "count differs from findAll", n + " vs " + expected);
            }
            count("onig_scan_count", n < 0 ? "error " + n : "ok");
        }
        if (rnd.nextInt(4) == 0) {
            int a = rnd.nextBoolean() ? invalidIndex(len) : index(len);
            int b = a >= 0 && a <= len && rnd.nextBoolean() ? invalidIndex(len) : index(len);
            boolean valid = a >= 0 && a <= b && b <= len;
            step("findAll (window) [%, %)", a, b);
            if (valid) {
                findAll("window", regex, s, a, b);
            } else {
                expectThrows("onig_scan_all", ArrayIndexOutOfBoundsException.class, INDEX_MESSAGE,
                        () -> regex.findAll(s, a, b));
            }
        }
    }

    // ---- cached subjects, byte subjects and scanners ----

    /** A call's answer as text: its value and the region's bounds, or the engine error it raised. */
    private interface Answer {
        String get();
    }

    private static String answer(Answer call) {
        try {
            return call.get();
        } catch (OnigException e) {
            return "error " + e.getCode();
        }
    }

    private static String bounds(OnigRegion region) {
        StringBuilder sb = new StringBuilder();
        for (int g = 0; g < region.count(); g++) {
            sb.append(' ').append(region.begin(g)).append('-').append(region.end(g));
        }
        return sb.toString();
    }

    /** The same searches and scans on an OnigString as on the String, and the UTF-8 bytes of the text. */
    private void cachedSubject(OnigRegex regex, OnigRegex convenience, String s, int si, boolean history) {
        int len = s.length();
        int end = rnd.nextInt(4) == 0 ? index(len) : len;
        int start = index(end);
        int option = searchOption();
        step("OnigString of subject#%: search end=% start=% option=%", si, end, start, option);
        try (OnigString cached = new OnigString(s); OnigRegion a = new OnigRegion(); OnigRegion b = new OnigRegion()) {
            count("create", "OnigString");
            String want = regex.onig_search(s, end, start, end, a, option) + bounds(a);
            String got = regex.onig_search(cached, end, start, end, b, option) + bounds(b);
            if (!want.equals(got)) {
                throw fail("onig_search_string", "differs from the String's search", got + " vs " + want);
            }
            count("onig_search_string", "agrees");
            step("OnigString of subject#%: match at %", si, start);
            want = regex.onig_match(s, end, start, a, option) + bounds(a);
            got = regex.onig_match(cached, end, start, b, option) + bounds(b);
            if (!want.equals(got)) {
                throw fail("onig_match_string", "differs from the String's match", got + " vs " + want);
            }
            count("onig_match_string", "agrees");
            if (convenience != null) {
                step("OnigString of subject#%: findAll and count", si);
                want = answer(() -> String.valueOf(convenience.findAll(s)));
                got = answer(() -> String.valueOf(convenience.findAll(cached)));
                if (!want.equals(got)) {
                    throw fail("onig_scan_all_string", "differs from the String's findAll", got + " vs " + want);
                }
                count("onig_scan_all_string", "agrees");
                want = answer(() -> String.valueOf(convenience.count(s)));
                got = answer(() -> String.valueOf(convenience.count(cached)));
                if (!want.equals(got)) {
                    throw fail("onig_scan_count_string", "differs from the String's count", got + " vs " + want);
                }
                count("onig_scan_count_string", "agrees");
                int limit = rnd.nextInt(4);
                want = answer(() -> String.valueOf(convenience.split(s, limit)));
                got = answer(() -> String.valueOf(convenience.split(cached, limit)));
                if (!want.equals(got)) {
                    throw fail("onig_split_cuts_string", "differs from the String's split", got + " vs " + want);
                }
                count("onig_split_cuts_string", "agrees");
                byteSubject(convenience, s, si, history ? null : a);
            }
        }
        count("release", "OnigString");
    }

    /** The text's UTF-8 bytes, or bytes made ill-formed, in an array and in a direct buffer. */
    private void byteSubject(OnigRegex convenience, String s, int si, OnigRegion region) {
        byte[] bytes = s.getBytes(StandardCharsets.UTF_8);
        boolean exact = s.equals(new String(bytes, StandardCharsets.UTF_8));
        // Ill-formed now and then: cut short, with a byte that cannot stand where it is put.
        if (bytes.length > 1 && rnd.nextInt(4) == 0) {
            bytes = Arrays.copyOf(bytes, 1 + rnd.nextInt(bytes.length));
            bytes[rnd.nextInt(bytes.length)] = (byte) (0x80 + rnd.nextInt(128));
            exact = false;
        }
        byte[] text = bytes;
        // A pattern the engine refuses to compile for UTF-8 refuses every byte subject alike.
        String refused = answer(() -> String.valueOf(convenience.count(new byte[0])));
        if (refused.startsWith("error")) {
            count("onig_scan_count_bytes", "pattern refused for UTF-8: " + refused);
            return;
        }
        ByteBuffer direct = ByteBuffer.allocateDirect(text.length).put(text).flip();
        step("bytes of subject#%: findAll and count", si);
        String all;
        try {
            all = String.valueOf(rnd.nextBoolean() ? convenience.findAll(text).size() : convenience.findAll(direct).size());
        } catch (OnigException e) {
            all = "error " + e.getCode();
        } catch (IllegalArgumentException e) {
            throw unexpected("onig_scan_all_bytes", e);
        }
        count("onig_scan_all_bytes", all.startsWith("error") ? all : "ok");
        String counted = answer(() -> String.valueOf(rnd.nextBoolean() ? convenience.count(text) : convenience.count(direct)));
        count("onig_scan_count_bytes", counted.startsWith("error") ? counted : "ok");
        if (!all.equals(counted)) {
            throw fail("onig_scan_count_bytes", "count differs from findAll on bytes", counted + " vs " + all);
        }
        if (exact && BulkScans.twinFor(convenience, s) != null && !all.startsWith("error")) {
            String want = answer(() -> String.valueOf(convenience.findAll(s).size()));
            if (!want.equals(all)) {
                throw fail("onig_scan_all_bytes", "finds another number of matches than the String's findAll",
                        all + " vs " + want);
            }
        }
        int n = text.length;
        int from = index(n);
        step("bytes of subject#%: search and match from %", si, from);
        int r = convenience.onig_search(direct, n, from, n, region, 0);
        count("onig_search_bytes", outcome(r));
        if (r > n || (region != null && r >= 0 && (region.begin(0) > n || region.end(0) > n))) {
            throw fail("onig_search_bytes", "match outside the bytes", r + (region != null ? bounds(region) : ""));
        }
        // Every group's bounds in the one call: the same search, its bounds those of the region.
        int[] groups = new int[2 * (convenience.onig_number_of_captures() + 1)];
        int rb = rnd.nextBoolean() ? convenience.searchBounds(text, n, from, n, groups, 0)
                : convenience.searchBounds(direct, n, from, n, groups, 0);
        count("onig_search_bytes_bounds", outcome(rb));
        if (rb != r) {
            throw fail("onig_search_bytes_bounds", "differs from the search into a region", rb + " vs " + r);
        }
        if (rb >= 0) {
            for (int g = 0; 2 * g < groups.length; g++) {
                int b = groups[2 * g];
                int e = groups[2 * g + 1];
                boolean inRegion = region == null
                        || b == (region.begin(g) == OnigRegion.NOT_POSITION ? -1 : region.begin(g))
                        && e == (region.end(g) == OnigRegion.NOT_POSITION ? -1 : region.end(g));
                if (b < -1 || b > n || e < -1 || e > n || !inRegion) {
                    throw fail("onig_search_bytes_bounds", "group " + g + " bounds outside the bytes or the region's",
                            b + "-" + e + (region != null ? bounds(region) : ""));
                }
            }
        }
        int m = convenience.onig_match(text, n, from, null, 0);
        count("onig_match_bytes", outcome(m));
        if (m > n - from) {
            throw fail("onig_match_bytes", "match longer than the bytes", m + " from " + from + " of " + n);
        }
        boolean valid = isValidUtf8(text);
        for (int result : new int[] {r, m}) {
            if (valid == (result == OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE)) {
                throw fail("onig_search_bytes", valid ? "well-formed UTF-8 refused" : "ill-formed UTF-8 searched",
                        result + " on " + Arrays.toString(text));
            }
        }
    }

    private static boolean isValidUtf8(byte[] bytes) {
        java.nio.CharBuffer out = java.nio.CharBuffer.allocate(bytes.length);
        return StandardCharsets.UTF_8.newDecoder().decode(ByteBuffer.wrap(bytes), out, true).isUnderflow();
    }

    /** A scanner of the pattern: one pattern alone answers as a search from the position does. */
    private void scanner(OnigRegex regex, OnigRegex convenience, OnigSyntaxType syntax) {
        step("OnigScanner of the pattern");
        String[] patterns = rnd.nextBoolean() ? new String[] {c.pattern} : new String[] {c.pattern, "\\G.", c.pattern};
        OnigScanner scanner;
        try {
            scanner = new OnigScanner(patterns, c.options, syntax);
        } catch (OnigException e) {
            count("onig_new_utf8", "error " + e.getCode());
            return;
        }
        count("onig_new_utf8", "ok");
        count("create", "OnigScanner");
        try (scanner; OnigRegion region = new OnigRegion()) {
            for (int si = 0; si < c.subjects.size(); si++) {
                String s = c.subjects.get(si);
                int at = index(s.length());
                if (at > 0 && at < s.length() && Character.isHighSurrogate(s.charAt(at - 1))
                        && Character.isLowSurrogate(s.charAt(at))) {
                    at--;
                }
                int position = at;
                step("findNextMatch(subject#%, %)", si, position);
                String got = answer(() -> String.valueOf(scanner.findNextMatch(s, position)));
                count("findNext", got.startsWith("error") ? got : got.equals("null") ? "none" : "match");
                boolean wellFormed = s.equals(new String(s.getBytes(StandardCharsets.UTF_8), StandardCharsets.UTF_8));
                boolean comparable = wellFormed && patterns.length == 1 && convenience != null && BulkScans.twinFor(convenience, s) != null
                        && !PatternReader.hasEncodingDependentEscapes(c.pattern, 0, OnigSyntaxType.RUBY) && !c.pattern.contains("\\G")
                        // the scanner reads the pattern as the engine does, not as compile() rewrites it
                        && PatternReader.rewrite(c.pattern, c.options, syntax).equals(c.pattern);
                if (comparable && !got.startsWith("error")) {
                    int r = regex.onig_search(s, s.length(), position, s.length(), region, 0);
                    boolean differs = r >= 0 ? !got.startsWith("pattern 0 at [" + region.begin(0) + ", " + region.end(0) + ")")
                            : r == OnigRegex.ONIG_MISMATCH && !got.equals("null");
                    if (differs) {
                        throw fail("findNext", "differs from a search from the position", got + " vs " + r + bounds(region));
                    }
                }
            }
        }
        count("release", "OnigScanner");
    }

    // ---- scanners of several patterns, against a loop of searches ----

    /** Faults the scanner had, named in a failure that looks like one of them. */
    static final String SCANNER_FIND_NOT_EMPTY =
            "a scanner's regex set clears the region of a FIND_NOT_EMPTY pattern, e.g. a | b in \"ab\"";
    static final String SCANNER_K_FROM_CACHE =
            "a scanner answers a \\K pattern from a match found from an earlier position, e.g. a\\Kb in \"ab\" from 1";
    static final String SCANNER_LIMIT_BY_WAY =
            "under a retry limit a scanner's answer depends on its way of answering";

    /** Patterns that the scanner's ways treat differently: \K, look-behind, \G, empty matches, backtracking. */
    private static final String[] SCANNER_POOL = {"a\\Kb", "\\w\\K\\s", "(x)\\K(y)?", "(?<=a)\\Kb", "(?<=a)b",
        "(?<!b)a+", "(?<=\\s)\\w", "(?<=^|x)y", "\\Ga", "\\G\\s*", "(^|\\G)x", "\\Gab|c", "\\G(?<=a)b", "a+", "b", "\\s+",
        "x*", "b?", "$", "\\b", "\\w+", ".", "\u00e9", "(a)|(b)", "(?:a|a){1,22}b", "(a|ab)*c", "(?:a+)+$", "(?i)A"};
    private static final String[] BACKTRACKING = {"(?:a|a){1,22}b", "(a|ab)*c", "(?:a+)+$"};

    /**
     * A scanner of the case's pattern among others from {@link #SCANNER_POOL} and the grammar, now
     * and then with FIND_NOT_EMPTY and small retry limits, asked from a tokenizer's positions more
     * than 1,088 times (its first run of 1,024 calls and a timed sample of 64, after which it may
     * answer the other way): every call must answer as {@link ScanOracle#scan} does, and the same
     * call the same way every time.
     */
    private void scannerOfSeveral() {
        OnigSyntaxType syntax = OnigSyntaxType.ONIGURUMA;
        int options = OnigRegex.ONIG_OPTION_CAPTURE_GROUP
                | (rnd.nextInt(3) == 0 ? OnigRegex.ONIG_OPTION_FIND_NOT_EMPTY : 0)
                | (rnd.nextInt(6) == 0 ? OnigRegex.ONIG_OPTION_IGNORECASE : 0)
                | (rnd.nextInt(6) == 0 ? OnigRegex.ONIG_OPTION_MULTILINE : 0);
        boolean limited = rnd.nextInt(3) == 0;
        List<String> candidates = new ArrayList<>();
        candidates.add(c.pattern);
        int n = 1 + rnd.nextInt(5);
        for (int i = 0; i < n; i++) {
            candidates.add(rnd.nextInt(3) == 0 ? new FuzzGrammar(rnd).pattern() : SCANNER_POOL[rnd.nextInt(SCANNER_POOL.length)]);
        }
        if (limited) {
            candidates.add(rnd.nextInt(candidates.size() + 1), BACKTRACKING[rnd.nextInt(BACKTRACKING.length)]);
        }
        step("OnigScanner of several patterns: the loop's patterns");
        List<String> patterns = new ArrayList<>();
        List<OnigRegex> oracle = new ArrayList<>();
        try {
            for (String p : candidates) {
                // Patterns that the scanner reads otherwise than compile() does are left out.
                if (!new ScanOracle.Utf8(p).wellFormed() || !PatternReader.rewrite(p, options, syntax).equals(p)) {
                    continue;
                }
                try {
                    oracle.add(OnigRegex.compile(p, options, syntax));
                    patterns.add(p);
                } catch (OnigException e) {
                    count("scanner of several", "pattern refused");
                }
            }
            if (patterns.size() < 2) {
                count("scanner of several", "too few patterns");
                return;
            }
            List<ScanOracle.Utf8> texts = new ArrayList<>();
            for (String s : c.subjects) {
                ScanOracle.Utf8 text = new ScanOracle.Utf8(s);
                if (text.wellFormed()) {
                    texts.add(text);
                }
            }
            texts.add(new ScanOracle.Utf8(limited ? "x " + "a".repeat(20 + rnd.nextInt(20)) + (rnd.nextBoolean() ? "b" : "!")
                    : "ab xy a\u00e9b\n" + "\uD83D\uDE00ab"));
            if (limited) {
                long inSearch = new long[] {300, 1_000, 5_000, 0}[rnd.nextInt(4)];
                long inMatch = new long[] {100, 1_000, c.retryInMatch}[rnd.nextInt(3)];
                step("retry limits in search % and in match % for the scanner", (int) inSearch, (int) inMatch);
                OnigRegex.onig_set_retry_limit_in_search(inSearch);
                OnigRegex.onig_set_retry_limit_in_match(inMatch);
            }
            try {
                scannerCalls(patterns, options, syntax, oracle.toArray(new OnigRegex[0]), texts);
            } finally {
                OnigRegex.onig_set_retry_limit_in_search(c.retryInSearch);
                OnigRegex.onig_set_retry_limit_in_match(c.retryInMatch);
            }
        } finally {
            for (OnigRegex r : oracle) {
                r.close();
            }
        }
    }

    private void scannerCalls(List<String> patterns, int options, OnigSyntaxType syntax, OnigRegex[] oracle,
            List<ScanOracle.Utf8> texts) {
        // The loop's answer from every position of every text, worked out once.
        List<ScanOracle.ScanAnswer[]> want = new ArrayList<>();
        try (OnigRegion region = new OnigRegion()) {
            for (int si = 0; si < texts.size(); si++) {
                ScanOracle.Utf8 text = texts.get(si);
                ScanOracle.ScanAnswer[] answers = new ScanOracle.ScanAnswer[text.text.length() + 1];
                for (int p = 0; p <= text.text.length(); p++) {
                    if (!betweenPair(text.text, p)) {
                        step("the loop of searches in text#% from %", si, p);
                        answers[p] = ScanOracle.scan(oracle, text, p, region);
                    }
                }
                want.add(answers);
            }
        }
        String what = String.join(" | ", patterns) + String.format(" options=0x%x retryInSearch=%d retryInMatch=%d",
                options, OnigRegex.onig_get_retry_limit_in_search(), OnigRegex.onig_get_retry_limit_in_match());
        boolean findNotEmpty = (options & OnigRegex.ONIG_OPTION_FIND_NOT_EMPTY) != 0;
        boolean keeps = patterns.stream().anyMatch(p -> p.contains("\\K"));
        step("OnigScanner of several patterns");
        OnigScanner scanner = new OnigScanner(patterns.toArray(new String[0]), options, syntax);
        count("create", "OnigScanner");
        count("scanner of several", "checked");
        List<OnigString> subjects = new ArrayList<>();
        // One line reset to whichever text a call asks about, as a tokenizer resets it line by line.
        try (scanner; OnigLine line = new OnigLine()) {
            for (ScanOracle.Utf8 text : texts) {
                subjects.add(new OnigString(text.text));
            }
            Map<Long, String> first = new java.util.HashMap<>();
            int calls = 1_100 + rnd.nextInt(1_000);
            int si = 0;
            int position = 0;
            for (int call = 0; call < calls; call++) {
                String s = texts.get(si).text;
                int at = position;
                int index = si;
                step("findNextMatch(text#%, %), call %", si, at, call);
                String got;
                try {
                    int way = rnd.nextInt(4);
                    if (way == 1 && !line.holds(s)) {
                        line.reset(s);
                        count("assign", "reset");
                    }
                    if (way == 1) {
                        count("findNextInLine", "line");
                    }
                    OnigScannerMatch m = way == 0 ? scanner.findNextMatch(s, at)
                            : way == 1 ? scanner.findNextMatch(line, at) : scanner.findNextMatch(subjects.get(index), at);
                    got = ScanOracle.describe(m);
                } catch (OnigException e) {
                    got = "error " + e.getCode();
                } catch (RuntimeException e) {
                    throw unexpected("findNext", e);
                }
                count("findNext of several", got.startsWith("error") ? got : got.equals("none") ? "none" : "match");
                ScanOracle.ScanAnswer expected = want.get(si)[at];
                String before = first.putIfAbsent(((long) si << 32) | at, got);
                String broken = !expected.allows(got) ? "differs from a loop of searches from the position"
                        : before != null && !before.equals(got) ? "answers the same call otherwise than before" : null;
                if (broken != null) {
                    // Named after the fault of this kind that the scanner had, for the report.
                    String fault = findNotEmpty && got.matches("\\d+:-1--1.*") ? SCANNER_FIND_NOT_EMPTY
                            : expected.hasError() ? SCANNER_LIMIT_BY_WAY : keeps ? SCANNER_K_FROM_CACHE
                            : findNotEmpty ? SCANNER_FIND_NOT_EMPTY : null;
                    throw fail("findNext", broken + (fault == null ? "" : " [like: " + fault + "]"), what + "; text#"
                            + si + " " + FuzzCase.literal(s) + " from " + at + ", call " + call + ": " + got
                            + (before != null ? " (before: " + before + ")" : "") + ", want " + expected);
                }
                // A tokenizer's next position: the end of the match, one further after an empty one,
                // back to the start at the end; now and then a jump, or the other text.
                int next = at + 1;
                if (got.indexOf(':') > 0) {
                    String whole = got.substring(got.indexOf(':') + 1).split(",")[0];
                    int end = Integer.parseInt(whole.substring(whole.lastIndexOf('-') + 1));
                    next = end > at ? end : at + 1;
                }
                switch (rnd.nextInt(10)) {
                    case 0 -> next = rnd.nextInt(s.length() + 1);
                    case 1 -> {
                        si = rnd.nextInt(texts.size());
                        next = 0;
                    }
                    default -> {
                    }
                }
                s = texts.get(si).text;
                if (next > s.length()) {
                    next = 0;
                }
                position = betweenPair(s, next) ? next - 1 : next;
            }
        } finally {
            for (OnigString subject : subjects) {
                subject.close();
            }
        }
        count("release", "OnigScanner");
    }

    private static boolean betweenPair(String s, int p) {
        return p > 0 && p < s.length() && Character.isHighSurrogate(s.charAt(p - 1))
                && Character.isLowSurrogate(s.charAt(p));
    }

    // ---- released objects ----

    private void released(OnigRegex regex, OnigRegion region) {
        String s = c.subjects.get(0);
        int n = s.length();
        OnigRegion gone = new OnigRegion();
        gone.onig_region_free(1);
        step("released region as an argument");
        expectThrows("onig_search", IllegalStateException.class, HANDLE_MESSAGE,
                () -> regex.onig_search(s, n, 0, n, gone, 0));
        expectThrows("onig_match", IllegalStateException.class, HANDLE_MESSAGE,
                () -> regex.onig_match(s, n, 0, gone, 0));
        expectThrows("onig_region_copy", IllegalStateException.class, HANDLE_MESSAGE,
                () -> region.onig_region_copy(gone));
        expectThrows("onig_capture_tree_traverse", IllegalStateException.class, HANDLE_MESSAGE,
                () -> gone.onig_capture_tree_traverse((g, b, e, l, a) -> 0, 1));
        expectThrows("onig_get_capture_tree", IllegalStateException.class, HANDLE_MESSAGE, gone::onig_get_capture_tree);
        step("onig_free");
        regex.onig_free();
        count("onig_free", "ok");
        step("released pattern");
        expectThrows("onig_search", IllegalStateException.class, HANDLE_MESSAGE,
                () -> regex.onig_search(s, n, 0, n, region, 0));
        expectThrows("onig_match", IllegalStateException.class, HANDLE_MESSAGE,
                () -> regex.onig_match(s, n, 0, null, 0));
        expectThrows("onig_split", IllegalStateException.class, HANDLE_MESSAGE,
                () -> regex.onig_split(s, 0, 0, new ArrayList<>()));
        expectThrows("onig_foreach_name", IllegalStateException.class, HANDLE_MESSAGE,
                () -> regex.onig_foreach_name((name, numbers, rx) -> 0));
        expectThrows("onig_name_to_group_numbers", IllegalStateException.class, HANDLE_MESSAGE,
                () -> regex.onig_name_to_group_numbers("n"));
        expectThrows("onig_name_to_backref_number", IllegalStateException.class, HANDLE_MESSAGE,
                () -> regex.onig_name_to_backref_number("n", null));
        expectThrows("onig_number_of_names", IllegalStateException.class, HANDLE_MESSAGE, regex::onig_number_of_names);
        expectThrows("onig_number_of_captures", IllegalStateException.class, HANDLE_MESSAGE,
                regex::onig_number_of_captures);
        expectThrows("onig_get_options", IllegalStateException.class, HANDLE_MESSAGE, regex::onig_get_options);
        expectThrows("onig_scan_all", IllegalStateException.class, HANDLE_MESSAGE, () -> regex.findAll(s));
        expectThrows("onig_free", IllegalStateException.class, HANDLE_MESSAGE, regex::onig_free);
    }
}
