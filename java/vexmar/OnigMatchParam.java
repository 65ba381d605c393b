package vexmar;

/**
 * Retry limits for one call, in place of the engine-wide ones that
 * {@link OnigRegex#onig_set_retry_limit_in_match(long)} and
 * {@link OnigRegex#onig_set_retry_limit_in_search(long)} set for every thread. Immutable; share it
 * freely.
 *
 * <p>A server that runs patterns its users wrote should pass limits on every search: the limit in
 * search bounds the backtracking of a whole search (every start position), the limit in match that
 * of one attempt. A search that reaches one fails with
 * {@link OnigRegex#ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER} or
 * {@link OnigRegex#ONIGERR_RETRY_LIMIT_IN_MATCH_OVER} (an {@link OnigException} from the
 * conveniences) instead of running on. Compiling cannot be limited this way: the engine cannot stop
 * a compile, whose time and memory grow with the pattern (a 200 KB {@code (?i)} pattern compiles
 * for minutes), so bound the length of a pattern before compiling it, compile untrusted patterns
 * on a bounded pool, and cache what compiled.
 */
public final class OnigMatchParam {
    private final long retryLimitInMatch;
    private final long retryLimitInSearch;

    private OnigMatchParam(long retryLimitInMatch, long retryLimitInSearch) {
        this.retryLimitInMatch = retryLimitInMatch;
        this.retryLimitInSearch = retryLimitInSearch;
    }

    /**
     * Makes a pair of retry limits for the calls that take one.
     *
     * @param inMatch the limit of retries within one match attempt; 0 allows no retry at all
     * @param inSearch the limit of retries over a whole search; 0 means no limit
     * @return the limits
     * @throws IllegalArgumentException for a negative limit
     */
    public static OnigMatchParam retryLimits(long inMatch, long inSearch) {
        if (inMatch < 0 || inSearch < 0) {
            throw new IllegalArgumentException("retry limits must not be negative: " + inMatch + ", " + inSearch);
        }
        return new OnigMatchParam(inMatch, inSearch);
    }

    /**
     * The most backtracking retries one match attempt may make before the call fails.
     *
     * @return the limit of retries within one match attempt
     */
    public long retryLimitInMatch() {
        return retryLimitInMatch;
    }

    /**
     * The most retries a whole search may make, over all its start positions, before it fails.
     *
     * @return the limit of retries over a whole search; 0 means none
     */
    public long retryLimitInSearch() {
        return retryLimitInSearch;
    }

    @Override
    public String toString() {
        return "OnigMatchParam[retryLimitInMatch=" + retryLimitInMatch + ", retryLimitInSearch=" + retryLimitInSearch + "]";
    }
}
