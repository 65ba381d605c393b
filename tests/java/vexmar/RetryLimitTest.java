package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;

import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.LongStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

@ExtendWith(EngineSettingsExtension.class)
class RetryLimitTest {
    /** Exponential backtracking: every split of the a's into runs is tried before the '!' fails it. */
    private static final String CATASTROPHIC = "^(a+)+$";
    private static final String SUBJECT = "a".repeat(40) + "!";

    /** Values that fit the engine's unsigned long on every build, and on 64-bit builds all 64 bits. */
    static LongStream retryLimits() {
        LongStream portable = LongStream.of(1, 1000, 0x7FFFFFFFL, 0x80000000L, 0xFFFFFFFFL);
        if ("64".equals(System.getProperty("sun.arch.data.model"))) {
            return LongStream.concat(portable, LongStream.of(0x100000000L, Long.MAX_VALUE, Long.MIN_VALUE, -1L));
        }
        return portable;
    }

    @ParameterizedTest
    @MethodSource("retryLimits")
    void retryLimitInMatchRoundTrips(long limit) {
        assertEquals(0, OnigRegex.onig_set_retry_limit_in_match(limit));
        assertEquals(limit, OnigRegex.onig_get_retry_limit_in_match());
    }

    @ParameterizedTest
    @MethodSource("retryLimits")
    void retryLimitInSearchRoundTrips(long limit) {
        assertEquals(0, OnigRegex.onig_set_retry_limit_in_search(limit));
        assertEquals(limit, OnigRegex.onig_get_retry_limit_in_search());
    }

    @ParameterizedTest
    @ValueSource(ints = {1, 50, 4096, Integer.MAX_VALUE, Integer.MIN_VALUE, -1})
    void parseDepthLimitRoundTripsAllThirtyTwoBits(int depth) {
        assertEquals(0, OnigRegex.onig_set_parse_depth_limit(depth));
        assertEquals(depth, OnigRegex.onig_get_parse_depth_limit());
    }

    @Test
    void aMatchRetryLimitStopsACatastrophicPattern() {
        OnigRegex.onig_set_retry_limit_in_match(1000);
        OnigRegex.onig_set_retry_limit_in_search(0);
        try (OnigRegex regex = OnigRegex.compile(CATASTROPHIC); OnigRegion region = new OnigRegion()) {
            assertTimeoutPreemptively(Duration.ofSeconds(10), () -> {
                assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, regex.onig_search(SUBJECT, SUBJECT.length(),
                        0, SUBJECT.length(), region, OnigRegex.ONIG_OPTION_NONE));
                assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER,
                        regex.onig_match(SUBJECT, SUBJECT.length(), 0, region, OnigRegex.ONIG_OPTION_NONE));
            });
            // within the limit the same pattern still answers normally
            assertEquals(-1, regex.onig_search("aaa!", 4, 0, 4, region, OnigRegex.ONIG_OPTION_NONE));
            assertEquals(0, regex.onig_search(SUBJECT, SUBJECT.length() - 1, 0, SUBJECT.length() - 1, region,
                    OnigRegex.ONIG_OPTION_NONE));
        }
    }

    @Test
    void aSearchRetryLimitStopsACatastrophicPattern() {
        OnigRegex.onig_set_retry_limit_in_search(1000);
        try (OnigRegex regex = OnigRegex.compile(CATASTROPHIC); OnigRegion region = new OnigRegion()) {
            assertTimeoutPreemptively(Duration.ofSeconds(10), () -> assertEquals(
                    OnigRegex.ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER,
                    regex.onig_search(SUBJECT, SUBJECT.length(), 0, SUBJECT.length(), region, OnigRegex.ONIG_OPTION_NONE)));
            assertEquals(-1, regex.onig_search("aaa!", 4, 0, 4, region, OnigRegex.ONIG_OPTION_NONE));
        }
    }

    @Test
    void aMatchRetryLimitOfZeroAllowsNoRetryAtAll() {
        // The engine does not read 0 as "no limit" for a match (it does for a search).
        OnigRegex.onig_set_retry_limit_in_match(0);
        try (OnigRegex regex = OnigRegex.compile(CATASTROPHIC)) {
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER,
                    regex.onig_search("aaa!", 4, 0, 4, null, OnigRegex.ONIG_OPTION_NONE));
        }
    }

    @Test
    void theConveniencesReportAHitLimitAsAnException() {
        OnigRegex.onig_set_retry_limit_in_match(1000);
        try (OnigRegex regex = OnigRegex.compile(CATASTROPHIC)) {
            OnigException e = assertThrows(OnigException.class, () -> regex.search(SUBJECT));
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, e.getCode());
            e = assertThrows(OnigException.class, () -> regex.split(SUBJECT, 0));
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER, e.getCode());
        }
    }

    @Test
    void aSplitThatHitsALimitKeepsTheRestAsItsFinalPiece() {
        OnigRegex.onig_set_retry_limit_in_match(1000);
        String subject = "x," + SUBJECT;
        try (OnigRegex regex = OnigRegex.compile(",|(a+)+$")) {
            List<String> pieces = new ArrayList<>();
            assertEquals(OnigRegex.ONIGERR_RETRY_LIMIT_IN_MATCH_OVER,
                    regex.onig_split(subject, 0, OnigRegex.ONIG_OPTION_NONE, pieces));
            assertEquals(List.of("x", SUBJECT), pieces);
        }
    }

    @Test
    void theParseDepthLimitBoundsNesting() {
        String nested = "(".repeat(12) + "a" + ")".repeat(12);
        OnigRegex.onig_set_parse_depth_limit(10);
        OnigRegex tooDeep = new OnigRegex();
        assertEquals(OnigRegex.ONIGERR_PARSE_DEPTH_LIMIT_OVER,
                tooDeep.onig_new(nested, OnigRegex.ONIG_OPTION_NONE, OnigSyntaxType.RUBY, null));
        OnigRegex.onig_set_parse_depth_limit(100);
        try (OnigRegex regex = OnigRegex.compile(nested)) {
            assertEquals(0, regex.search("a"));
        }
    }
}
