package vexmar.grok;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** examples/grok/vexmar-grok as a user runs it: a log in, JSON lines out; a bad pattern file named with its line. */
class GrokExampleTest {
    private static final Path SOURCE = Path.of(System.getProperty("vexmar.source.dir"));
    private static final Path BUILD = Path.of(System.getProperty("vexmar.build.dir")).toAbsolutePath();

    private static final class Run {
        int status;
        List<String> out;
        String err;
    }

    private static Run run(Path dir, String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of(SOURCE.resolve("examples/grok/vexmar-grok").toString()));
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command).redirectOutput(dir.resolve("out").toFile())
                .redirectError(dir.resolve("err").toFile());
        builder.environment().put("VEXMAR_BUILD_DIR", BUILD.toString());
        builder.environment().put("JAVA", Path.of(System.getProperty("java.home"), "bin", "java").toString());
        // The library under test, which need not be the build tree's (a cross build's, in its JVM).
        builder.environment().put("VEXMAR_LIBRARY", System.getProperty("vexmar.library.path"));
        Process process = builder.start();
        assertTrue(process.waitFor(120, TimeUnit.SECONDS), "vexmar-grok did not end");
        Run run = new Run();
        run.status = process.exitValue();
        run.out = Files.readAllLines(dir.resolve("out"), StandardCharsets.UTF_8);
        run.err = Files.readString(dir.resolve("err"), StandardCharsets.UTF_8);
        return run;
    }

    @Test
    void writesALogAsJsonLines(@TempDir Path dir) throws Exception {
        Path log = dir.resolve("mixed.log");
        Files.write(log, ("127.0.0.1 - frank [10/Oct/2000:13:55:36 -0700] \"GET /a.gif HTTP/1.0\" 200 2326\r\n"
                + "Jan  5 07:04:01 gw CRON[2120]: (root) \"CMD\"\n"
                + "not a log line \t\u0001\n"
                + "<34>1 2003-10-11T22:14:15.003Z host su - ID47 - \u00e9t\u00e9").getBytes(StandardCharsets.UTF_8));
        Run run = run(dir, log.toString());
        assertEquals(0, run.status, run.err);
        assertEquals(List.of(
                "{\"source.address\":\"127.0.0.1\",\"apache.access.user.identity\":\"-\",\"user.name\":\"frank\","
                        + "\"timestamp\":\"10/Oct/2000:13:55:36 -0700\",\"http.request.method\":\"GET\","
                        + "\"url.original\":\"/a.gif\",\"http.version\":\"1.0\",\"http.response.status_code\":200,"
                        + "\"http.response.body.bytes\":2326}",
                "{\"timestamp\":\"Jan  5 07:04:01\",\"host.hostname\":\"gw\",\"process.name\":\"CRON\","
                        + "\"process.pid\":2120,\"message\":\"(root) \\\"CMD\\\"\"}",
                "{\"message\":\"not a log line \\u0009\\u0001\",\"tags\":[\"_grokparsefailure\"]}",
                "{\"log.syslog.priority\":34,\"log.syslog.version\":1,\"timestamp\":\"2003-10-11T22:14:15.003Z\","
                        + "\"host.hostname\":\"host\",\"log.syslog.appname\":\"su\",\"log.syslog.msgid\":\"ID47\","
                        + "\"log.syslog.structured_data\":\"-\",\"message\":\"\u00e9t\u00e9\"}"), run.out);
        assertEquals("", run.err, "no progress line for a small file");
    }

    @Test
    void namesTheDefinitionAndLineOfABadPatternFile(@TempDir Path dir) throws Exception {
        Path patterns = dir.resolve("my.grok");
        Files.writeString(patterns, "GOOD \\d+\nBAD %{GOOD} %{MISSING}\n");
        Files.writeString(dir.resolve("in.log"), "12\n");
        Run good = run(dir, "-p", patterns.toString(), "-e", "%{GOOD:n:int}", dir.resolve("in.log").toString());
        assertEquals(List.of("{\"n\":12}"), good.out, good.err);
        Run bad = run(dir, "-p", patterns.toString(), "-e", "%{BAD}", dir.resolve("in.log").toString());
        assertEquals(2, bad.status);
        assertTrue(bad.err.contains("unknown pattern MISSING") && bad.err.contains("BAD, " + patterns + ":2"), bad.err);
    }
}
