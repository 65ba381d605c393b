package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.util.Random;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Bulk scans of long text: the UTF-8 path maps byte offsets back through checkpoints and long
 * ASCII runs, and must give exactly the UTF-16 path's bounds.
 */
class LongTextTest {
    private static final String[] WORDS = {
        "the", "colour", "naïve", "café", "Ελλάδα", "русский", "漢字", "😀", "𝔘𝔫𝔦", "a@b.org", "10.0.0.1",
        "                                                                                ", "x",
    };

    private static String text(long seed, int length) {
        Random random = new Random(seed);
        StringBuilder sb = new StringBuilder(length + 100);
        while (sb.length() < length) {
            sb.append(WORDS[random.nextInt(WORDS.length)]).append(random.nextInt(8) == 0 ? "\n" : " ");
        }
        return sb.toString();
    }

    @ParameterizedTest
    @ValueSource(strings = {"\\w+", "(\\p{L})(\\p{L}+)?", "x", "😀|漢", "(?i)CAFÉ", "\\s{2,}", "(?=é)", "\\b",
        "(?<w>\\w)\\k<w>", "[^\\x{20}]+$"})
    void utf8PathGivesTheUtf16PathsBounds(String pattern) {
        try (OnigRegex regex = OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY)) {
            for (long seed = 1; seed <= 3; seed++) {
                String subject = text(seed, 60_000);
                OnigRegex twin = BulkScans.twinFor(regex, subject);
                assertNotNull(twin, "a twin for " + pattern);
                int[] utf16 = BulkScans.scanAll(regex, subject, 0, subject.length(), 0, null);
                int[] utf8 = BulkScans.scanAll(regex, subject, 0, subject.length(), 0, twin);
                assertArrayEquals(utf16, utf8, pattern + " seed " + seed);
                int start = subject.length() / 3;
                while (Character.isLowSurrogate(subject.charAt(start))) {
                    start++;
                }
                assertArrayEquals(BulkScans.scanAll(regex, subject, start, subject.length() - 7, 0, null),
                        BulkScans.scanAll(regex, subject, start, subject.length() - 7, 0, twin), pattern + " window");
                assertEquals(BulkScans.scanCount(regex, subject, 0, subject.length(), 0, null), regex.count(subject));
            }
        }
    }
}
