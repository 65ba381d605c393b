package vexmar;

import java.util.LinkedHashMap;
import java.util.Map;
import java.util.function.IntFunction;

/**
 * Child JVM for DeepPatternTest: on a thread with a 256 KB stack, compiles generated patterns of
 * each construct for every count given as an argument, and searches with each that compiled.
 * Prints "construct N ok M" (M matches) or "construct N refused CODE" for each, then "done". A
 * pattern that overflows a native stack ends the process with a signal instead.
 */
public final class DeepPatternMain {
    private DeepPatternMain() {
    }

    /** Builds a pattern of n units of one construct, under the syntax of its name's prefix. */
    static Map<String, IntFunction<String>> constructs() {
        Map<String, IntFunction<String>> c = new LinkedHashMap<>();
        c.put("ruby forward call chain \\g<name>", n -> chain(n, i -> "(?<g" + i + ">a\\g<g" + (i + 1) + ">?)", "(?<g" + n + ">a)"));
        c.put("ruby forward call chain \\g'n'", n -> chain(n, i -> "(a\\g'" + (i + 2) + "'?)", "(a)"));
        c.put("ruby relative call chain \\g<+1>", n -> chain(n, i -> "(a\\g<+1>?)", "(a)"));
        c.put("ruby backward call chain", n -> "(a)" + chain(n, i -> "(a\\g<" + (i + 1) + ">?)", ""));
        c.put("ruby mutual recursion", n -> chain(n, i -> "(?<m" + i + ">b|a\\g<m" + ((i + 1) % n) + ">)", "") + "\\g<m0>");
        c.put("ruby calls nested in groups", n -> chain(n, i -> "(" + "(?:".repeat(40) + "a\\g<" + (i + 2) + ">?" + ")".repeat(40) + ")", "(a)"));
        c.put("ruby call chain in a look-behind", n -> "(?<=" + chain(n, i -> "(?<h" + i + ">a\\g<h" + (i + 1) + ">?)", "(?<h" + n + ">a)") + ")b");
        c.put("ruby capture history chain", n -> chain(n, i -> "(?@a\\g<" + (i + 2) + ">?)", "(?@a)"));
        c.put("ruby control escape chain", n -> "\\c".repeat(n) + "A");
        c.put("ruby meta control escape chain", n -> "[" + "\\M-".repeat(n) + "a]");
        c.put("ruby nested groups", n -> "(".repeat(n) + "a" + ")".repeat(n));
        c.put("ruby nested classes", n -> "[".repeat(n) + "a" + "]".repeat(n));
        c.put("ruby long alternation", n -> chain(n, i -> "a" + i + "|", "b"));
        c.put("ruby long concatenation", n -> "ab".repeat(n));
        c.put("ruby huge class", n -> "[" + chain(n, i -> "\\x{" + Integer.toHexString(0x100 + 2 * i) + "}", "") + "]");
        c.put("ruby many quantifiers", n -> "a?".repeat(n) + "b");
        c.put("perl_ng named call chain (?&name)", n -> chain(n, i -> "(?<g" + i + ">a(?&g" + (i + 1) + ")?)", "(?<g" + n + ">a)"));
        c.put("perl_ng whole-pattern recursion (?R)", n -> "a(?R)?b" + "(c)".repeat(n));
        return c;
    }

    private static String chain(int n, IntFunction<String> unit, String tail) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < n; i++) {
            sb.append(unit.apply(i));
        }
        return sb.append(tail).toString();
    }

    static OnigSyntaxType syntaxOf(String construct) {
        return construct.startsWith("perl_ng") ? OnigSyntaxType.PERL_NG : OnigSyntaxType.RUBY;
    }

    public static void main(String[] args) throws Exception {
        Thread thread = new Thread(null, () -> {
            for (Map.Entry<String, IntFunction<String>> construct : constructs().entrySet()) {
                for (String count : args) {
                    int n = Integer.parseInt(count);
                    String name = construct.getKey();
                    String pattern = construct.getValue().apply(n);
                    try (OnigRegex regex = OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_NONE, syntaxOf(name));
                            OnigRegion region = new OnigRegion()) {
                        regex.onig_search("xaab", 4, 0, 4, region, OnigRegex.ONIG_OPTION_NONE);
                        System.out.println(name + " " + n + " ok " + regex.count("xaab aaab ab"));
                    } catch (OnigException e) {
                        System.out.println(name + " " + n + " refused " + e.getCode());
                    }
                }
            }
            System.out.println("done");
        }, "small", 256 * 1024);
        thread.start();
        thread.join();
    }
}
