package vexmar;

import java.util.ArrayList;
import java.util.List;

/**
 * Child process of {@link HugeTextTest}: one case on a subject of a billion characters. The
 * {@code over-*} cases give a subject one character longer than the engine's int offsets allow
 * (2^30 chars, whose UTF-16 form is 2^31 bytes) to one call, which must throw
 * IllegalArgumentException naming the subject's length and the limit before the engine runs. The
 * {@code wide-*} cases give a subject below that length whose UTF-8 form (1.44 GB) passes
 * what a single-byte-per-char estimate of it would allow, with one match near its end, and check
 * that its char index comes back; the {@code cjk-*} cases do the same with a subject whose UTF-8
 * form is past 2^31-1 bytes. Prints "ok CASE (N ms)" or "wrong CASE: WHAT" and exits 0 or 1.
 */
final class HugeTextMain {
    static final int LIMIT = (1 << 30) - 1;
    static final int WIDE = 720_000_000;
    static final int CJK = 800_000_000;

    public static void main(String[] args) {
        String name = args[0];
        String problem;
        long t0;
        try {
            if (name.startsWith("over-")) {
                String subject = "a".repeat(LIMIT + 1);
                String call = name.substring(5);
                try (OnigRegex regex = OnigRegex.compile("b")) {
                    t0 = System.nanoTime();
                    problem = refused(subject, call, () -> run(regex, call, subject));
                }
            } else {
                // wide-: 'é' is one byte in the string (Latin-1) but two in UTF-8; cjk-: 800 million
                // U+4E2D, whose UTF-8 form (2.4 GB) is past 2^31-1 bytes. The match is 10 chars from the end.
                boolean cjk = name.startsWith("cjk-");
                int at = (cjk ? CJK : WIDE) - 10;
                String unit = cjk ? "\u4e2d" : "\u00e9";
                String subject = unit.repeat(at) + "x" + unit.repeat(9);
                String call = name.substring(name.indexOf('-') + 1);
                try (OnigRegex regex = OnigRegex.compile("x")) {
                    t0 = System.nanoTime();
                    String got = run(regex, call, subject);
                    String expected = switch (call) {
                        case "onig_search" -> Integer.toString(at);
                        case "findAll" -> "[" + at + "-" + (at + 1) + "]";
                        case "count" -> "1";
                        case "split", "onig_split" -> "[" + at + ", 9]";
                        default -> throw new IllegalArgumentException("unknown call " + call);
                    };
                    problem = expected.equals(got) ? null : "expected " + expected + ", got " + got;
                }
            }
        } catch (Throwable e) {
            System.out.println("wrong " + name + ": threw " + e);
            e.printStackTrace(System.out);
            System.exit(1);
            return;
        }
        long ms = (System.nanoTime() - t0) / 1_000_000;
        if (problem != null) {
            System.out.println("wrong " + name + ": " + problem + " (" + ms + " ms)");
            System.exit(1);
        }
        System.out.println("ok " + name + " (" + ms + " ms)");
    }

    /** Runs {@code call} on the whole of {@code subject}; returns what it found, in a short form. */
    private static String run(OnigRegex regex, String call, String subject) {
        int n = subject.length();
        switch (call) {
            case "onig_search":
                return Integer.toString(regex.onig_search(subject, n, 0, n, null, OnigRegex.ONIG_OPTION_NONE));
            case "onig_match":
                return Integer.toString(regex.onig_match(subject, n, n - 1, null, OnigRegex.ONIG_OPTION_NONE));
            case "findAll": {
                StringBuilder sb = new StringBuilder("[");
                for (OnigMatch m : regex.findAll(subject)) {
                    sb.append(sb.length() > 1 ? ", " : "").append(m.start(0)).append('-').append(m.end(0));
                }
                return sb.append(']').toString();
            }
            case "count":
                return Integer.toString(regex.count(subject));
            case "split":
                return lengths(regex.split(subject, 0));
            case "onig_split": {
                List<String> pieces = new ArrayList<>();
                int r = regex.onig_split(subject, 0, OnigRegex.ONIG_OPTION_NONE, pieces);
                return r < OnigRegex.ONIG_MISMATCH ? "error " + r : lengths(pieces);
            }
            default:
                throw new IllegalArgumentException("unknown call " + call);
        }
    }

    private static String lengths(List<String> pieces) {
        return pieces.stream().map(p -> Integer.toString(p.length())).toList().toString();
    }

    private interface Call {
        String run();
    }

    /** Null when {@code call} threw IllegalArgumentException naming the length and the limit, else what it did. */
    private static String refused(String subject, String name, Call call) {
        String got;
        try {
            got = call.run();
        } catch (IllegalArgumentException e) {
            String message = String.valueOf(e.getMessage());
            if (message.contains(Integer.toString(subject.length())) && message.contains(Integer.toString(LIMIT))) {
                return null;
            }
            return "the message does not name the length " + subject.length() + " and the limit " + LIMIT + ": "
                    + message;
        }
        return name + " returned " + got + " instead of throwing IllegalArgumentException";
    }
}
