package vexmarbench.grok;

import java.util.Collection;
import java.util.Map;
import java.util.TreeMap;
import org.openjdk.jmh.results.RunResult;
import org.openjdk.jmh.runner.Runner;
import org.openjdk.jmh.runner.options.CommandLineOptions;
import org.openjdk.jmh.runner.options.OptionsBuilder;

/**
 * Runs {@link GrokBench} with JMH's command-line options and prints, per workload, the time per
 * line of each library and vexmar's ratios to the other two (below 1: vexmar is faster).
 */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        CommandLineOptions options = new CommandLineOptions(args);
        OptionsBuilder builder = new OptionsBuilder();
        builder.parent(options);
        if (options.getIncludes().isEmpty()) {
            builder.include(GrokBench.class.getName());
        }
        Collection<RunResult> results = new Runner(builder.build()).run();
        Map<String, Map<String, Double>> perLine = new TreeMap<>();
        for (RunResult result : results) {
            String workload = result.getParams().getParam("workload");
            int lines = Integer.parseInt(result.getParams().getParam("lines"));
            String method = result.getParams().getBenchmark().replaceAll(".*\\.", "");
            perLine.computeIfAbsent(workload, w -> new TreeMap<>())
                    .put(method, result.getPrimaryResult().getScore() / lines);
        }
        System.out.printf("%n%-8s %-18s %10s %12s %12s%n", "workload", "benchmark", "ns/line", "/ es-grok",
                "/ java-grok");
        perLine.forEach((workload, scores) -> {
            Double elastic = scores.get("elasticsearchGrok");
            Double krakens = scores.get("javaGrok");
            scores.forEach((method, ns) -> System.out.printf("%-8s %-18s %10.1f %12s %12s%n", workload, method, ns,
                    ratio(ns, elastic), ratio(ns, krakens)));
        });
    }

    private static String ratio(double ns, Double baseline) {
        return baseline == null ? "" : String.format("%.2fx", ns / baseline);
    }
}
