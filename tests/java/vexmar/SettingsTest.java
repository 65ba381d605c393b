package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

@ExtendWith(EngineSettingsExtension.class)
class SettingsTest {
    @ParameterizedTest
    @ValueSource(ints = {0, 1, 1000, Integer.MAX_VALUE, Integer.MIN_VALUE, 0x80000001, -1})
    void matchStackLimitRoundTripsAllThirtyTwoBits(int size) {
        assertEquals(0, OnigRegex.onig_set_match_stack_limit_size(size));
        assertEquals(size, OnigRegex.onig_get_match_stack_limit_size());
    }

    @ParameterizedTest
    @ValueSource(ints = {0, OnigRegex.ONIGENC_CASE_FOLD_ASCII_ONLY, OnigRegex.ONIGENC_CASE_FOLD_TURKISH_AZERI,
            OnigRegex.ONIGENC_CASE_FOLD_MIN, Integer.MIN_VALUE, 0xC0000001, -1})
    void defaultCaseFoldFlagRoundTripsAllThirtyTwoBits(int flag) {
        assertEquals(0, OnigRegex.onig_set_default_case_fold_flag(flag));
        assertEquals(flag, OnigRegex.onig_get_default_case_fold_flag());
    }

    @Test
    void aSmallMatchStackLimitStopsADeepMatch() {
        String subject = "a".repeat(10_000);
        try (OnigRegex regex = OnigRegex.compile("^(?:a|b)*$"); OnigRegion region = new OnigRegion()) {
            OnigRegex.onig_set_match_stack_limit_size(100);
            assertEquals(OnigRegex.ONIGERR_MATCH_STACK_LIMIT_OVER,
                    regex.onig_search(subject, subject.length(), 0, subject.length(), region, OnigRegex.ONIG_OPTION_NONE));
            OnigRegex.onig_set_match_stack_limit_size(0);
            assertEquals(0, regex.onig_search(subject, subject.length(), 0, subject.length(), region,
                    OnigRegex.ONIG_OPTION_NONE));
        }
    }

    @Test
    void newPatternsTakeTheDefaultCaseFoldFlag() {
        int caseFold = OnigRegex.onig_get_default_case_fold_flag();
        OnigRegex.onig_set_default_case_fold_flag(OnigRegex.ONIGENC_CASE_FOLD_TURKISH_AZERI);
        try (OnigRegex regex = OnigRegex.compile("i", OnigRegex.ONIG_OPTION_IGNORECASE, OnigSyntaxType.RUBY)) {
            assertEquals(OnigRegex.ONIGENC_CASE_FOLD_TURKISH_AZERI, regex.onig_get_case_fold_flag());
        }
        OnigRegex.onig_set_default_case_fold_flag(caseFold);
        try (OnigRegex regex = OnigRegex.compile("i", OnigRegex.ONIG_OPTION_IGNORECASE, OnigSyntaxType.RUBY)) {
            assertEquals(caseFold, regex.onig_get_case_fold_flag());
        }
    }
}
