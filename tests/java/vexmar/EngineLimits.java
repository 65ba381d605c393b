package vexmar;

/**
 * The engine's process-wide limits and default case-fold flag, read together so that whatever
 * changes them can put all of them back. Free of JUnit: {@link FuzzDriver} uses it in the fuzzer's
 * own JVM, {@link EngineSettingsExtension} around tests.
 */
record EngineLimits(long retryInMatch, long retryInSearch, int matchStackLimit, int defaultCaseFold,
        int parseDepthLimit) {

    static EngineLimits current() {
        return new EngineLimits(OnigRegex.onig_get_retry_limit_in_match(), OnigRegex.onig_get_retry_limit_in_search(),
                OnigRegex.onig_get_match_stack_limit_size(), OnigRegex.onig_get_default_case_fold_flag(),
                OnigRegex.onig_get_parse_depth_limit());
    }

    void restore() {
        OnigRegex.onig_set_retry_limit_in_match(retryInMatch);
        OnigRegex.onig_set_retry_limit_in_search(retryInSearch);
        OnigRegex.onig_set_match_stack_limit_size(matchStackLimit);
        OnigRegex.onig_set_default_case_fold_flag(defaultCaseFold);
        OnigRegex.onig_set_parse_depth_limit(parseDepthLimit);
    }
}
