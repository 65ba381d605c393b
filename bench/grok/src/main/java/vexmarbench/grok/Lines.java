package vexmarbench.grok;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

/** Generated log lines, the same for every run: Apache combined access log and RFC 3164 syslog. */
final class Lines {
    private static final String[] MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
        "Nov", "Dec"};
    private static final String[] METHODS = {"GET", "GET", "GET", "POST", "HEAD", "PUT", "DELETE"};
    private static final String[] PATHS = {"/", "/index.html", "/static/app.3f2a9c.js", "/api/v2/items",
        "/images/logo.png", "/search", "/wp-login.php", "/feed.xml", "/docs/guide/install.html"};
    private static final String[] QUERIES = {"", "", "?q=grok+patterns&page=2", "?id=%d", "?utm_source=mail&x=%d"};
    private static final String[] REFERRERS = {"-", "https://www.example.org/", "https://search.example.com/?q=logs",
        "http://blog.example.net/2026/12/post.html"};
    private static final String[] AGENTS = {
        "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
        "curl/8.5.0", "Googlebot/2.1 (+http://www.google.com/bot.html)", "python-requests/2.31.0"};
    private static final int[] STATUSES = {200, 200, 200, 200, 304, 301, 404, 500, 403};
    private static final String[] HOSTS = {"gateway", "web-01", "db-master.internal", "10.1.2.3", "mail"};
    private static final String[] PROGRAMS = {"sshd", "CRON", "systemd-logind", "kernel", "postfix/smtpd", "sudo"};
    private static final String[] MESSAGES = {
        "Accepted publickey for deploy from 192.0.2.44 port 51234 ssh2: ED25519 SHA256:abc",
        "(root) CMD (run-parts /etc/cron.hourly)", "New session 4711 of user deploy.",
        "[12345.678901] eth0: link up, 1000 Mbps, full duplex",
        "connect from unknown[198.51.100.7]", "pam_unix(sudo:session): session opened for user root by deploy(uid=0)",
        "Failed password for invalid user admin from 203.0.113.9 port 40022 ssh2"};

    private Lines() {
    }

    static List<String> apache(int count, long seed) {
        Random random = new Random(seed);
        List<String> lines = new ArrayList<>(count);
        for (int i = 0; i < count; i++) {
            String client = random.nextInt(10) == 0 ? "host" + random.nextInt(1000) + ".example.com"
                    : random.nextInt(256) + "." + random.nextInt(256) + "." + random.nextInt(256) + "." + random.nextInt(256);
            String user = random.nextInt(8) == 0 ? "user" + random.nextInt(50) : "-";
            int status = STATUSES[random.nextInt(STATUSES.length)];
            String size = status == 304 ? "-" : Integer.toString(random.nextInt(200_000));
            String query = String.format(QUERIES[random.nextInt(QUERIES.length)], random.nextInt(100_000));
            lines.add(String.format("%s - %s [%02d/%s/2026:%02d:%02d:%02d +0100] \"%s %s%s HTTP/1.1\" %d %s \"%s\" \"%s\"",
                    client, user, 1 + random.nextInt(28), MONTHS[random.nextInt(12)], random.nextInt(24),
                    random.nextInt(60), random.nextInt(60), METHODS[random.nextInt(METHODS.length)],
                    PATHS[random.nextInt(PATHS.length)], query, status, size,
                    REFERRERS[random.nextInt(REFERRERS.length)], AGENTS[random.nextInt(AGENTS.length)]));
        }
        return lines;
    }

    static List<String> syslog(int count, long seed) {
        Random random = new Random(seed);
        List<String> lines = new ArrayList<>(count);
        for (int i = 0; i < count; i++) {
            String program = PROGRAMS[random.nextInt(PROGRAMS.length)];
            String pid = program.equals("kernel") ? "" : "[" + (1 + random.nextInt(60_000)) + "]";
            lines.add(String.format("%s %2d %02d:%02d:%02d %s %s%s: %s", MONTHS[random.nextInt(12)],
                    1 + random.nextInt(28), random.nextInt(24), random.nextInt(60), random.nextInt(60),
                    HOSTS[random.nextInt(HOSTS.length)], program, pid, MESSAGES[random.nextInt(MESSAGES.length)]));
        }
        return lines;
    }

    static byte[][] utf8(List<String> lines) {
        byte[][] bytes = new byte[lines.size()][];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = lines.get(i).getBytes(StandardCharsets.UTF_8);
        }
        return bytes;
    }
}
