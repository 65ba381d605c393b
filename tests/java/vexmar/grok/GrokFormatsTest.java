package vexmar.grok;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import vexmar.OnigMatchParam;

/**
 * The built-in definitions on lines of each format they describe, and lines they must refuse:
 * the fields expected, the same from every kind of subject (String, other CharSequence, byte[],
 * heap, read-only and direct ByteBuffer) and under limits of the call's own.
 */
class GrokFormatsTest {
    private static final GrokLibrary LIBRARY = GrokLibrary.builtin();
    private static final Map<String, Grok> COMPILED = new LinkedHashMap<>();

    @BeforeAll
    static void validateTheLibrary() {
        LIBRARY.validate();
    }

    @AfterAll
    static void close() {
        COMPILED.values().forEach(Grok::close);
    }

    /** Expected fields as name, value pairs; null: the line must not match. */
    private static Arguments line(String expression, String line, Object... fields) {
        Map<String, Object> expected = null;
        if (fields.length != 1 || fields[0] != null) {
            expected = new LinkedHashMap<>();
            for (int i = 0; i < fields.length; i += 2) {
                expected.put((String) fields[i], fields[i + 1]);
            }
        }
        return Arguments.of(expression, line, expected);
    }

    private static Arguments noMatch(String expression, String line) {
        return line(expression, line, (Object) null);
    }

    static Stream<Arguments> lines() {
        return Stream.of(
                // NCSA common and combined log format, with an IPv6 client, a '-' size, a bad request line.
                line("%{COMMONAPACHELOG}",
                        "127.0.0.1 - frank [10/Oct/2000:13:55:36 -0700] \"GET /apache_pb.gif HTTP/1.0\" 200 2326",
                        "source.address", "127.0.0.1", "apache.access.user.identity", "-", "user.name", "frank",
                        "timestamp", "10/Oct/2000:13:55:36 -0700", "http.request.method", "GET",
                        "url.original", "/apache_pb.gif", "http.version", "1.0",
                        "http.response.status_code", 200, "http.response.body.bytes", 2326L),
                line("%{COMBINEDAPACHELOG}",
                        "2001:db8::7 - - [03/Jan/2027:23:59:60 +0100] \"POST /api/v1/items?id=7&x=%20 HTTP/1.1\" 201 - "
                                + "\"https://example.org/start\" \"Mozilla/5.0 (X11; Linux x86_64) \u00e9t\u00e9\"",
                        "source.address", "2001:db8::7", "apache.access.user.identity", "-", "user.name", "-",
                        "timestamp", "03/Jan/2027:23:59:60 +0100", "http.request.method", "POST",
                        "url.original", "/api/v1/items?id=7&x=%20", "http.version", "1.1",
                        "http.response.status_code", 201, "http.request.referrer", "https://example.org/start",
                        "user_agent.original", "Mozilla/5.0 (X11; Linux x86_64) \u00e9t\u00e9"),
                line("%{COMBINEDAPACHELOG}",
                        "www.example.com - - [01/Feb/2026:00:00:01 +0000] \"\\x16\\x03\" 400 226 \"-\" \"-\"",
                        "source.address", "www.example.com", "apache.access.user.identity", "-", "user.name", "-",
                        "timestamp", "01/Feb/2026:00:00:01 +0000", "http.request.line", "\\x16\\x03",
                        "http.response.status_code", 400, "http.response.body.bytes", 226L,
                        "http.request.referrer", "-", "user_agent.original", "-"),
                noMatch("%{COMMONAPACHELOG}", "127.0.0.1 - - [10/Oct/2000:13:55:36] \"GET / HTTP/1.0\" 200 1"),
                // RFC 3164: without and with PRI, a space-padded day, a tag with and without pid.
                line("%{SYSLOG3164}", "Jan  5 07:04:01 gateway CRON[2120]: (root) CMD (run-parts /etc/cron.hourly)",
                        "timestamp", "Jan  5 07:04:01", "host.hostname", "gateway", "process.name", "CRON",
                        "process.pid", 2120, "message", "(root) CMD (run-parts /etc/cron.hourly)"),
                line("%{SYSLOG3164}", "<34>Oct 11 22:14:15 mymachine su: 'su root' failed for lonvick on /dev/pts/8",
                        "log.syslog.priority", 34, "timestamp", "Oct 11 22:14:15", "host.hostname", "mymachine",
                        "process.name", "su", "message", "'su root' failed for lonvick on /dev/pts/8"),
                noMatch("%{SYSLOG3164}", "Foo 11 22:14:15 mymachine su: text"),
                // RFC 5424: the RFC's own examples, nil values and structured data with escapes.
                line("%{SYSLOG5424}",
                        "<34>1 2003-10-11T22:14:15.003Z mymachine.example.com su - ID47 - BOM'su root' failed",
                        "log.syslog.priority", 34, "log.syslog.version", 1, "timestamp", "2003-10-11T22:14:15.003Z",
                        "host.hostname", "mymachine.example.com", "log.syslog.appname", "su",
                        "log.syslog.msgid", "ID47", "log.syslog.structured_data", "-",
                        "message", "BOM'su root' failed"),
                line("%{SYSLOG5424}",
                        "<165>1 2003-08-24T05:14:15.000003-07:00 192.0.2.1 myproc 8710 - "
                                + "[exampleSDID@32473 iut=\"3\" eventSource=\"Appl\\\"ication\"][x@1 a=\"]\"]",
                        "log.syslog.priority", 165, "log.syslog.version", 1,
                        "timestamp", "2003-08-24T05:14:15.000003-07:00", "host.hostname", "192.0.2.1",
                        "log.syslog.appname", "myproc", "process.pid", "8710",
                        "log.syslog.structured_data",
                        "[exampleSDID@32473 iut=\"3\" eventSource=\"Appl\\\"ication\"][x@1 a=\"]\"]"),
                line("%{SYSLOG5424}", "<0>1 - - - - - -", "log.syslog.priority", 0, "log.syslog.version", 1,
                        "log.syslog.structured_data", "-"),
                // ISO 8601 as RFC 3339 profiles it, and the variants the definition admits.
                line("^%{TIMESTAMP_ISO8601:t}$", "2027-01-04T01:33:54Z", "t", "2027-01-04T01:33:54Z"),
                line("^%{TIMESTAMP_ISO8601:t}$", "2027-01-04 01:33:54,123+0530", "t", "2027-01-04 01:33:54,123+0530"),
                line("^%{TIMESTAMP_ISO8601:t}$", "2027-01-04t01:33-08", "t", "2027-01-04t01:33-08"),
                noMatch("^%{TIMESTAMP_ISO8601:t}$", "2027-13-04T01:33:54Z"),
                noMatch("^%{TIMESTAMP_ISO8601:t}$", "2027-01-32T01:33:54Z"),
                noMatch("^%{TIMESTAMP_ISO8601:t}$", "2027-01-04T24:00:00Z"),
                // Addresses: whole-text matches, and what must not pass for one.
                line("^%{IPV4:ip}$", "255.255.255.255", "ip", "255.255.255.255"),
                noMatch("^%{IPV4:ip}$", "256.1.1.1"),
                line("addr=%{IPV4:ip}", "addr=1.2.3.4 ok", "ip", "1.2.3.4"),
                noMatch("addr=%{IPV4:ip}\\b", "addr=1.2.3.45678"),
                line("^%{IPV6:ip}$", "::", "ip", "::"),
                line("^%{IPV6:ip}$", "::1", "ip", "::1"),
                line("^%{IPV6:ip}$", "fe80::1ff:fe23:4567:890a%eth0", "ip", "fe80::1ff:fe23:4567:890a%eth0"),
                line("^%{IPV6:ip}$", "2001:db8:85a3:0:0:8a2e:370:7334", "ip", "2001:db8:85a3:0:0:8a2e:370:7334"),
                line("^%{IPV6:ip}$", "::ffff:192.0.2.128", "ip", "::ffff:192.0.2.128"),
                noMatch("^%{IPV6:ip}$", "2001:db8::85a3::7334"),
                noMatch("^%{IPV6:ip}$", "1:2:3:4:5:6:7:8:9"),
                noMatch("^%{IPV6:ip}$", "12345::1"),
                line("^%{HOSTNAME:h}$", "a-b.example.org", "h", "a-b.example.org"),
                noMatch("^%{HOSTNAME:h}$", "-a.example.org"),
                // URIs (RFC 3986), with every part, and with a bracketed IPv6 host.
                line("%{URI}", "see https://user:pw@example.org:8443/a/b%20c;p?q=1&r=/x#frag now",
                        "url.scheme", "https", "url.userinfo", "user:pw", "url.domain", "example.org",
                        "url.port", 8443, "url.path", "/a/b%20c;p", "url.query", "q=1&r=/x", "url.fragment", "frag"),
                line("%{URI}", "ftp://[2001:db8::1]/pub", "url.scheme", "ftp", "url.domain", "[2001:db8::1]",
                        "url.path", "/pub"),
                // Java stack traces as Throwable.printStackTrace writes them.
                line("%{JAVASTACKTRACEPART}", "\tat com.example.Foo.bar(Foo.java:42)",
                        "java.frame.class", "com.example.Foo", "java.frame.method", "bar",
                        "java.frame.file", "Foo.java", "java.frame.line", 42),
                line("%{JAVASTACKTRACEPART}", "\tat java.base/java.lang.Thread.run(Thread.java:833)",
                        "java.frame.class", "java.lang.Thread", "java.frame.method", "run",
                        "java.frame.file", "Thread.java", "java.frame.line", 833),
                line("%{JAVASTACKTRACEPART}", "\tat app//com.example.Main$Inner.lambda$main$0(Unknown Source)",
                        "java.frame.class", "com.example.Main$Inner", "java.frame.method", "lambda$main$0"),
                line("%{JAVASTACKTRACEPART}", "    at jdk.internal.reflect.NativeMethodAccessorImpl.invoke0(Native Method)",
                        "java.frame.class", "jdk.internal.reflect.NativeMethodAccessorImpl",
                        "java.frame.method", "invoke0"),
                line("%{JAVASTACKTRACEPART}", "\tat a.B.<init>(B.java)", "java.frame.class", "a.B",
                        "java.frame.method", "<init>", "java.frame.file", "B.java"),
                line("%{JAVAEXCEPTION}", "Caused by: java.io.IOException: disk full: /var",
                        "error.type", "java.io.IOException", "error.message", "disk full: /var"),
                line("%{JAVAEXCEPTION}", "java.lang.NullPointerException", "error.type", "java.lang.NullPointerException"),
                line("%{JAVASTACKTRACEMORE}", "\t... 12 more", "java.frames_omitted", 12),
                noMatch("%{JAVASTACKTRACEPART}", "at com.example.Foo.bar(Foo.java:42)"));
    }

    @ParameterizedTest(name = "{0} on {1}")
    @MethodSource("lines")
    void givesTheFieldsOfEachFormatFromEveryKindOfSubject(String expression, String line, Map<String, Object> expected) {
        Grok grok = COMPILED.computeIfAbsent(expression, LIBRARY::compile);
        byte[] utf8 = line.getBytes(StandardCharsets.UTF_8);
        ByteBuffer direct = ByteBuffer.allocateDirect(utf8.length + 3);
        direct.put(new byte[] {'x', 'y'}).put(utf8).put((byte) 'z').flip().position(2).limit(2 + utf8.length);
        ByteBuffer heap = ByteBuffer.wrap(("ab" + line).getBytes(StandardCharsets.UTF_8), 2, utf8.length).slice();
        Grok limited = grok.withLimits(OnigMatchParam.retryLimits(1_000_000, 10_000_000));
        List<Map<String, Object>> results = Arrays.asList(grok.parse(line), grok.parse(new StringBuilder(line)),
                grok.parse(utf8), grok.parse(heap), grok.parse(heap.asReadOnlyBuffer()), grok.parse(direct),
                limited.parse(line), limited.parse(utf8));
        for (int i = 0; i < results.size(); i++) {
            if (expected == null) {
                assertNull(results.get(i), "subject " + i);
            } else {
                assertEquals(expected, results.get(i), "subject " + i);
                // Insertion order: the expression's order of the fields.
                assertEquals(List.copyOf(expected.keySet()), List.copyOf(results.get(i).keySet()), "subject " + i);
            }
        }
        assertEquals(2, direct.position(), "the buffer's position is left as it was");
    }
}
