package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Text that is not well-formed UTF-16: lone high and low surrogates at the start, in the middle and
 * at the end, pairs cut by the end of a window, and a high surrogate followed by a unit that is not
 * a low surrogate. The engine reads the unit after a high surrogate to tell a pair from a lone
 * surrogate, so such text is where a read past the end of the text would happen.
 *
 * <p>Every search, match and scan result must lie inside its window, and must not depend on what
 * follows the window: a window of a subject gives the results of the same window of a subject cut
 * at its end and continued with other units. What follows the whole string in memory is varied by
 * {@link ExactStringChars}, so that natives without a window (compiles, messages, names, split) are
 * held to the same rule; under the sanitizer build its exact copies also make any read past the
 * string's last unit an AddressSanitizer report.
 *
 * <p>Every subject comes short, and long enough that search and match pin it rather than copy it;
 * windows end in the last few units, and start in the last few units before their end.
 */
class HostileTextTest {
    private static final String LONG_PREFIX = "y".repeat(300);

    private static final String[] SHORT_SUBJECTS = {
        "",
        "\uD800", "\uDC00", "a\uD800", "\uD800a", "a\uDC00", "\uDC00a",
        "ab\uD800cd", "ab\uDC00cd", "x\uD800\uD800", "\uDBFF\uDBFF\uDFFF", "\uDFFF\uD800",
        "\uD83D\uDE00", "a\uD83D\uDE00b", "\uD800\uDC00\uD800", "\uD83D\uDE00\uDC00",
        "xX\uD800x\n\uDC00", "\u00E9\uD800a\uDC00\u00C9",
    };

    private static final String[] SUBJECTS = Stream.concat(Arrays.stream(SHORT_SUBJECTS),
            Arrays.stream(SHORT_SUBJECTS).map(s -> LONG_PREFIX + s)).toArray(String[]::new);

    // The ends and starts of the windows tried: the last few of each, which is all of them for the
    // short subjects.
    private static final int NEAR = 6;

    // What may follow a window: nothing, the second half of a pair, a word character, a line end, a
    // whole pair.
    private static final String[] TRAILERS = {"", "\uDC00a\n", "a\n", "\uD800\uDC00"};

    private static final String[] PATTERNS = {
        ".", "\\W", "\\X", "[^a]", "(?i)x", "$", "\\z", "\\Z", "\\b", "\\B", "\\y", "\\R", "\\O",
        "(?<=.)", "(?<=\\p{Cs})", "(?<!a).", "(.)\\1", "(?i)(.)\\1", ".+", ".*$", "[\\x{10000}-\\x{10FFFF}]",
        "\\p{^L}", "(?i)[^x]", "(?~a)", "(?=.\\z)", "\\p{Cs}", "\\x{2461}", "\uD800\uDC00", "a|(?i)\u00C9",
    };

    private static OnigRegion region;

    @BeforeAll
    static void openRegion() {
        region = new OnigRegion();
    }

    @AfterAll
    static void closeRegion() {
        region.close();
    }

    static Stream<String> patterns() {
        return Arrays.stream(PATTERNS);
    }

    @ParameterizedTest
    @MethodSource("patterns")
    void searchAndMatchStayInsideTheirWindow(String pattern) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            for (String subject : SUBJECTS) {
                for (int end = Math.max(0, subject.length() - NEAR); end <= subject.length(); end++) {
                    List<String> results = searchesAndMatches(regex, subject, end);
                    String head = subject.substring(0, end);
                    for (String trailer : TRAILERS) {
                        assertEquals(results, searchesAndMatches(regex, head + trailer, end),
                                () -> where(pattern, subject) + ": the window [0, " + head.length()
                                        + ") continued with " + escape(trailer));
                    }
                }
            }
        }
    }

    @ParameterizedTest
    @MethodSource("patterns")
    void bulkScansStayInsideTheirWindow(String pattern) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            for (String subject : SUBJECTS) {
                for (int end = Math.max(0, subject.length() - NEAR); end <= subject.length(); end++) {
                    List<String> results = scans(regex, subject, end);
                    String head = subject.substring(0, end);
                    for (String trailer : TRAILERS) {
                        assertEquals(results, scans(regex, head + trailer, end),
                                () -> where(pattern, subject) + ": the window [0, " + head.length()
                                        + ") continued with " + escape(trailer));
                    }
                }
            }
        }
    }

    @ParameterizedTest
    @MethodSource("patterns")
    void splitPiecesAreTheSubjectsOwnUnitsInOrder(String pattern) {
        try (OnigRegex regex = OnigRegex.compile(pattern)) {
            for (String subject : SUBJECTS) {
                List<String> pieces = new ArrayList<>();
                regex.onig_split(subject, 0, 0, pieces);
                assertPiecesInOrder(where(pattern, subject) + ", onig_split", subject, pieces);
                List<String> cut = regex.split(subject, 0);
                assertPiecesInOrder(where(pattern, subject) + ", split", subject, cut);
                assertEquals(pieces, cut, where(pattern, subject));
            }
        }
    }

    private static void assertPiecesInOrder(String what, String subject, List<String> pieces) {
        int at = 0;
        for (String piece : pieces) {
            int found = subject.indexOf(piece, at);
            if (found < 0) {
                fail(what + ": piece " + escape(piece) + " is not the subject's text after " + at + " in "
                        + escapeAll(pieces));
            }
            at = found + piece.length();
        }
    }

    /**
     * Every native that takes text, run on strings whose copy ends exactly after their last unit,
     * and again with other units behind that copy: the results are the same, so nothing read the
     * units behind the string.
     */
    @Test
    void nativesReadNothingBehindTheString() {
        List<String> pinned = everyNative();
        long servedBefore = ExactStringChars.served();
        for (String trailer : TRAILERS) {
            List<String> copied = ExactStringChars.with(trailer, HostileTextTest::everyNative);
            assertEquals(pinned.size(), copied.size(), () -> "with " + escape(trailer) + " behind each string");
            for (int i = 0; i < pinned.size(); i++) {
                assertEquals(pinned.get(i), copied.get(i), "with " + escape(trailer) + " behind each string");
            }
        }
        // Each native above took its text through the interposed GetStringChars.
        assertTrue(ExactStringChars.served() - servedBefore >= TRAILERS.length * (long) pinned.size(),
                "string copies handed out: " + (ExactStringChars.served() - servedBefore));
    }

    // Patterns with lone surrogates in every place the parser reads a character: at the end, after
    // an escape, in classes, names, properties and quantifiers.
    private static final String[] HOSTILE_PATTERNS = {
        "\uD800", "a\uD800", "\uDC00", "\uD800a", "\\\uD800", "[\uD800", "[a-\uD800]", "[\uD800-\uDBFF]",
        "\uD800*", "(?i)\uD800", "(?i)a\uD800", "x{2,\uD800", "(?\uD800", "(?<\uD800>x)", "(?<a\uD800>x)",
        "(?<n>x)\\k<\uD800", "(?<n>x)\\k<n\uD800>", "\\p{\uD800", "\\p{L\uD800}", "\\x{\uD800", "\\u\uD800",
        "(?<a>.)(?<a>\uD800)\\k<a>", "\uD83D\uDE00\uD800", "(\uDC00)\\1",
    };

    private static final int[] NAMED_ERRORS = {
        -215, -216, -217, -218, -219, -220, -223, // the messages that quote their parameter
    };

    private static final String[] PARAMETERS = {"", "\uD800", "ab\uD800", "\uD800b", "\uDC00", "\uD83D\uDE00\uD800"};

    private static final String[] NAMES = {"a", "a\uD800", "\uD800", "\uDC00", "", "n\uD800", "\uD800n"};

    private static List<String> everyNative() {
        List<String> out = new ArrayList<>();
        for (String pattern : HOSTILE_PATTERNS) {
            for (boolean deluxe : new boolean[] {false, true}) {
                OnigRegex regex = new OnigRegex();
                String[] message = new String[1];
                int rc = deluxe
                        ? regex.onig_new_deluxe(pattern, 0, OnigSyntaxType.RUBY, OnigRegex.ONIGENC_CASE_FOLD_MIN, message)
                        : regex.onig_new(pattern, 0, OnigSyntaxType.RUBY, message);
                out.add(escape(pattern) + (deluxe ? " deluxe " : " ") + rc + " " + message[0]);
                if (rc == OnigRegex.ONIG_NORMAL) {
                    for (String subject : SUBJECTS) {
                        out.add(searchesAndMatches(regex, subject, subject.length()).toString());
                    }
                    regex.onig_free();
                }
            }
        }
        for (int code : NAMED_ERRORS) {
            for (String parameter : PARAMETERS) {
                out.add(code + " " + escape(parameter) + " " + OnigRegex.onig_error_code_to_str(code, parameter));
            }
        }
        try (OnigRegex names = OnigRegex.compile("(?<a>x)(?<n>y)?(?<a>z)?")) {
            for (String subject : new String[] {"x", "xyz", "x\uD800", "\uD800xz"}) {
                names.onig_search(subject, subject.length(), 0, subject.length(), region, 0);
                for (String name : NAMES) {
                    out.add(escape(name) + " " + Arrays.toString(names.onig_name_to_group_numbers(name)) + " "
                            + names.onig_name_to_backref_number(name, region) + " "
                            + names.onig_name_to_backref_number(name, null));
                }
            }
        }
        for (String pattern : PATTERNS) {
            try (OnigRegex regex = OnigRegex.compile(pattern)) {
                for (String subject : SUBJECTS) {
                    out.add(searchesAndMatches(regex, subject, subject.length()).toString());
                    out.add(scans(regex, subject, subject.length()).toString());
                    List<String> pieces = new ArrayList<>();
                    out.add(regex.onig_split(subject, 1, 0, pieces) + " " + escapeAll(pieces));
                    out.add(escapeAll(regex.split(subject, 0)));
                    out.add(escapeAll(regex.split(subject, 1)));
                }
            }
        }
        return out;
    }

    /**
     * Forward searches from each start to the end, backward searches from each start to 0, and a
     * match at each start, in text[0, end): each result checked against the window.
     */
    private static List<String> searchesAndMatches(OnigRegex regex, String text, int end) {
        List<String> out = new ArrayList<>();
        for (int start = Math.max(0, end - NEAR); start <= end; start++) {
            for (int range : new int[] {end, 0}) {
                int r = regex.onig_search(text, end, start, range, region, 0);
                String what = "search [0, " + end + ") from " + start + " to " + range;
                if (r != OnigRegex.ONIG_MISMATCH) {
                    assertInWindow(what, r, end, text);
                    assertRegionInWindow(what, end, text);
                }
                out.add(r + regionBounds());
            }
            int m = regex.onig_match(text, end, start, region, 0);
            if (m != OnigRegex.ONIG_MISMATCH) {
                String what = "match [0, " + end + ") at " + start;
                assertInWindow(what, start + m, end, text);
                assertRegionInWindow(what, end, text);
            }
            out.add(m + regionBounds());
        }
        return out;
    }

    /**
     * The bulk scans of text[start, end) for each start: onig_scan_all on the UTF-16 text, findAll
     * (the UTF-8 twin when the window is well-formed, else the UTF-16 text) and onig_scan_count.
     */
    private static List<String> scans(OnigRegex regex, String text, int end) {
        List<String> out = new ArrayList<>();
        for (int start = Math.max(0, end - NEAR); start <= end; start++) {
            String what = "scan [" + start + ", " + end + ")";
            int[] bounds = BulkScans.scanAll(regex, text, start, end, 0, null);
            assertTrue(bounds[0] >= 0, () -> what + ": engine error " + bounds[0]);
            for (int i = 2; i < bounds.length; i++) {
                if (bounds[i] != -1) {
                    assertInWindow(what, bounds[i], end, text);
                }
            }
            out.add(Arrays.toString(Arrays.copyOfRange(bounds, 2, bounds.length)));
            List<OnigMatch> matches = regex.findAll(text, start, end);
            StringBuilder found = new StringBuilder();
            for (OnigMatch match : matches) {
                assertInWindow("findAll [" + start + ", " + end + ")", match.end(), end, text);
                assertTrue(match.start() <= match.end(), what);
                found.append(match.start()).append('-').append(match.end()).append(' ');
            }
            out.add(found.toString());
            int count = BulkScans.scanCount(regex, text, start, end, 0, null);
            assertEquals((bounds.length - 2) / (2 * bounds[1]), count, what + ": count and scan");
            out.add(Integer.toString(count));
        }
        return out;
    }

    private static void assertInWindow(String what, int index, int end, String text) {
        if (index < 0 || index > end) {
            fail(what + " of " + escape(text) + ": " + index + " lies outside [0, " + end + "]");
        }
    }

    private static void assertRegionInWindow(String what, int end, String text) {
        for (int g = 0; g < region.count(); g++) {
            int b = region.begin(g);
            int e = region.end(g);
            if (b == OnigRegion.NOT_POSITION && e == OnigRegion.NOT_POSITION) {
                continue;
            }
            assertInWindow(what + ", group " + g + " begin", b, end, text);
            assertInWindow(what + ", group " + g + " end", e, end, text);
            if (b > e) {
                fail(what + " of " + escape(text) + ", group " + g + ": " + b + " > " + e);
            }
        }
    }

    private static String regionBounds() {
        StringBuilder s = new StringBuilder();
        for (int g = 0; g < region.count(); g++) {
            s.append(' ').append(region.begin(g)).append('-').append(region.end(g));
        }
        return s.toString();
    }

    private static String where(String pattern, String subject) {
        return "pattern " + escape(pattern) + ", subject " + escape(subject);
    }

    private static String escapeAll(List<String> pieces) {
        StringBuilder s = new StringBuilder("[");
        for (String piece : pieces) {
            s.append(escape(piece)).append(' ');
        }
        return s.append(']').toString();
    }

    static String escape(String s) {
        StringBuilder out = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c >= 0x20 && c < 0x7F) {
                out.append(c);
            } else {
                out.append(String.format("\\u%04X", (int) c));
            }
        }
        return out.append('"').toString();
    }
}
