package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;

/** split(String, int) cuts in one native call, on the UTF-8 twin where it can, and must equal onig_split. */
class SplitCutsTest {
    private static final String[] PATTERNS = {
        ",", "\\s+", "x*", "", "b", "(?=a)", "(?<=a)", "\\b", "é|ü", "[^a-z]", ".", "a|", "\\d+", "(?i)É",
        "😀", "(?:)", "$", "^", "\\W*", ",?",
    };

    private static final String[] ALPHABET = {"a", "b", ",", " ", "x", "é", "ü", "É", "1", "😀", "\uD800", "\uDC00"};

    private static List<String> reference(OnigRegex regex, String subject, int limit) {
        List<String> pieces = new ArrayList<>();
        regex.onig_split(subject, limit, 0, pieces);
        return pieces;
    }

    @Test
    void piecesEqualOnigSplitOnGeneratedText() {
        Random random = new Random(7);
        int twinUsed = 0;
        for (String pattern : PATTERNS) {
            try (OnigRegex regex = OnigRegex.compile(pattern)) {
                for (int n = 0; n < 300; n++) {
                    StringBuilder sb = new StringBuilder();
                    int length = random.nextInt(12);
                    boolean bmpOnly = random.nextBoolean();
                    for (int i = 0; i < length; i++) {
                        sb.append(ALPHABET[random.nextInt(bmpOnly ? 9 : ALPHABET.length)]);
                    }
                    String subject = sb.toString();
                    int limit = random.nextInt(5) - 1;
                    assertEquals(reference(regex, subject, limit), regex.split(subject, limit),
                            () -> "/" + pattern + "/ on \"" + subject + "\" limit " + limit);
                }
                if (BulkScans.twinFor(regex, "") != null) {
                    twinUsed++;
                }
            }
        }
        assertEquals(PATTERNS.length, twinUsed, "every pattern here has a twin");
    }

    @Test
    void patternWithoutTwinAndEngineErrors() {
        // A pattern compiled with a syntax record of the caller's has no UTF-8 twin.
        try (OnigSyntaxType record = OnigSyntaxType.RUBY.copy(); OnigRegex regex = OnigRegex.compile(",", 0, record)) {
            assertNull(BulkScans.twinFor(regex, "a"));
            assertEquals(List.of("a", "b", "", "c"), regex.split("a,b,,c", 0));
            assertEquals(List.of("a", "b", ",c"), regex.split("a,b,,c", 2));
        }
        long saved = OnigRegex.onig_get_retry_limit_in_match();
        try (OnigRegex regex = OnigRegex.compile("^(a+)+$")) {
            assertNotNull(BulkScans.twinFor(regex, "a"));
            OnigRegex.onig_set_retry_limit_in_match(1000);
            OnigException e = assertThrows(OnigException.class, () -> regex.split("a".repeat(40) + "!", 0));
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, e.getCode());
        } finally {
            OnigRegex.onig_set_retry_limit_in_match(saved);
        }
    }

    @Test
    void manyPiecesAreCutInOneCall() {
        String subject = "a,".repeat(100_000);
        try (OnigRegex regex = OnigRegex.compile(",")) {
            regex.split("warm", 0);
            long before = StringPins.count();
            List<String> pieces = regex.split(subject, 0);
            assertEquals(1, StringPins.count() - before);
            assertEquals(100_000, pieces.size());
            assertEquals(reference(regex, subject, 0), pieces);
        }
    }
}
