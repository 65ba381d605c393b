package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.Test;

/**
 * OnigMatcher's find() takes its matches in native batches; it must find exactly what a loop of
 * single onig_search calls finds, each starting at the region's next search start, on the UTF-16
 * text, also when the pattern, the region or the position changes in the middle of a batch.
 */
class MatcherBatchDifferentialTest {
    private static final long SEED = 0xBA7C_4ED1L;

    private static final String[] PATTERNS = {
        "a", "", "a*", "\\w+", "(a)|(b)", "(?i)k", "(?i)\\w+", "x*(?=b)", "(?<=a)b*", "(?<=\\A|a)", "a\\Kb",
        "(?<=a)\\Kb*", "\\b", "$", "^", "(?m)^.", "\\X", ".", "(?<w>\\w)(\\d)?", "(a|ab)(c|bcd)(d*)", "\\p{L}+",
        "[\\x{1F600}-\\x{1F64F}]", "(?:\uD83D\uDE00)+|e", "(?<x>.)\\k<x>", "\\S+@\\S+", "(.)(.)(.)(.)(.)(.)(.)(.)(.)",
        "(?=(a))", "\\G\\w", "(?<=\\G.)",
    };
    private static final String[] PIECES = {"a", "b", "c", "ab", " ", "k", "K", "\u212a", "\u00e9", "1", "x@y",
        "\n", "\uD83D\uDE00", "\uD801\uDC00", "\uD83D", "\uDE00", "\u4e2d", "e"};

    private static final List<OnigPattern> COMPILED = new ArrayList<>();

    static {
        for (String p : PATTERNS) {
            compile(p);
        }
    }

    @AfterAll
    static void closePatterns() {
        COMPILED.forEach(OnigPattern::close);
    }

    private static OnigPattern compile(String regex) {
        OnigPattern p = OnigPattern.compile(regex);
        COMPILED.add(p);
        return p;
    }

    /** Today's single-search find(): search [next, to) of text[0, to), then next from the region. */
    private static final class Oracle {
        final String text;
        OnigRegex regex;
        int to;
        int next;
        final OnigRegion region = new OnigRegion();

        Oracle(String text, OnigRegex regex) {
            this.text = text;
            this.regex = regex;
            to = text.length();
        }

        int[] find() {
            if (next < 0 || next > to) {
                return null;
            }
            int r = regex.onig_search(text, to, next, to, region, OnigRegex.ONIG_OPTION_NONE);
            if (r < 0) {
                next = -1;
                return null;
            }
            int[] b = new int[2 * region.count()];
            for (int g = 0; g < region.count(); g++) {
                int begin = region.begin(g);
                b[2 * g] = begin == OnigRegion.NOT_POSITION ? -1 : begin;
                b[2 * g + 1] = begin == OnigRegion.NOT_POSITION ? -1 : region.end(g);
            }
            next = region.nextSearchStart();
            return b;
        }
    }

    private static int[] bounds(OnigMatcher m) {
        int[] b = new int[2 * (m.groupCount() + 1)];
        for (int g = 0; g <= m.groupCount(); g++) {
            b[2 * g] = m.start(g);
            b[2 * g + 1] = m.end(g);
        }
        return b;
    }

    /** Runs both loops over one text, applying the same random changes to both now and then. */
    private static int compare(Random rnd, String text, OnigPattern first, String label) {
        int found = 0;
        try (OnigMatcher m = first.matcher(text)) {
            Oracle o = new Oracle(text, first.regex());
            for (int step = 0; step < 200; step++) {
                int change = rnd.nextInt(40);
                String what = label + " step " + step;
                if (change == 0) {
                    OnigPattern p = COMPILED.get(rnd.nextInt(COMPILED.size()));
                    m.usePattern(p);
                    o.regex = p.regex();
                    what += " after usePattern " + p.pattern();
                } else if (change == 1) {
                    int s = rnd.nextInt(text.length() + 1);
                    int e = s + rnd.nextInt(text.length() - s + 1);
                    m.region(s, e);
                    o.next = s;
                    o.to = e;
                    what += " after region(" + s + ", " + e + ")";
                } else if (change == 2) {
                    int s = rnd.nextInt(text.length() + 1);
                    m.find(s);
                    o.to = text.length();
                    o.next = s;
                    // find(int) searched already: compare that match below as the loop's next
                    int[] expected = o.find();
                    assertEquals(expected != null, m.hasMatch(), what + " find(" + s + ")");
                    if (expected != null) {
                        assertEquals(Arrays.toString(expected), Arrays.toString(bounds(m)),
                                what + " find(" + s + ")");
                        found++;
                    }
                    continue;
                }
                int[] expected = o.find();
                boolean hit = m.find();
                assertEquals(expected != null, hit, what);
                if (!hit) {
                    break;
                }
                assertEquals(Arrays.toString(expected), Arrays.toString(bounds(m)), what);
                found++;
            }
        }
        return found;
    }

    @Test
    void batchedFindAgreesWithSingleSearchesOnTheTable() {
        Random rnd = new Random(SEED);
        String[] texts = {"", "a", "abab ab kK\u212a", "\uD83D\uDE00a\uD83D\uDE00\uD83D\uDE00b", "aab\nab\nb",
            "x@y a@b \u00e9\u00e9@\u4e2d", "\uD83Dab\uDE00\u4e2d", "abcd abbcd abcdd 123456789 \uD801\uDC00"};
        int found = 0;
        for (OnigPattern p : new ArrayList<>(COMPILED)) {
            for (String t : texts) {
                found += compare(rnd, t, p, "/" + p.pattern() + "/ on \"" + t + "\"");
            }
        }
        assertTrue(found > 500, "matches compared: " + found);
    }

    @Test
    void batchedFindAgreesWithSingleSearchesOnRandomTexts() {
        Random rnd = new Random(SEED + 1);
        int found = 0;
        for (int i = 0; i < 600; i++) {
            StringBuilder sb = new StringBuilder();
            int n = rnd.nextInt(rnd.nextInt(4) == 0 ? 400 : 30);
            for (int k = 0; k < n; k++) {
                sb.append(PIECES[rnd.nextInt(PIECES.length)]);
            }
            OnigPattern p = COMPILED.get(rnd.nextInt(COMPILED.size()));
            found += compare(rnd, sb.toString(), p, "case " + i + " /" + p.pattern() + "/ on \"" + sb + "\"");
        }
        assertTrue(found > 1000, "matches compared: " + found);
    }

    /** Texts long enough that the loop's later batches search a native copy of the text. */
    @Test
    void batchedFindAgreesWithSingleSearchesOnLongTexts() {
        Random rnd = new Random(SEED + 2);
        int found = 0;
        for (int i = 0; i < 40; i++) {
            StringBuilder sb = new StringBuilder();
            while (sb.length() < 4096 + rnd.nextInt(8192)) {
                sb.append(PIECES[rnd.nextInt(PIECES.length)]);
            }
            OnigPattern p = COMPILED.get(rnd.nextInt(COMPILED.size()));
            found += compare(rnd, sb.toString(), p, "long case " + i + " /" + p.pattern() + "/");
        }
        assertTrue(found > 1000, "matches compared: " + found);
    }

    @Test
    void aLongLoopCrossesManyBatchesAndKeepsReplaceAndSplitAnswers() {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < 40_000; i++) {
            sb.append(i % 7 == 0 ? "\uD83D\uDE00" : "").append("w").append(i).append(i % 3 == 0 ? "@x " : " ");
        }
        String text = sb.toString();
        java.util.regex.Pattern jdk = java.util.regex.Pattern.compile("\\w+@\\w+|\\d+");
        OnigPattern p = compile("\\w+@\\w+|\\d+");
        assertEquals(jdk.matcher(text).replaceAll("<$0>"), p.matcher(text).replaceAll("<$0>"));
        assertEquals(Arrays.asList(jdk.split(text)), Arrays.asList(p.split(text)));
        assertEquals(jdk.matcher(text).results().count(), p.matcher(text).results().count());
    }
}
