package vexmar;

import java.util.ArrayList;
import java.util.List;
import java.util.function.IntConsumer;

/**
 * What the bulk scans (findAll, count, onig_scan_all, onig_scan_count) must find, worked out with
 * a loop of onig_search. Free of JUnit: {@link FuzzDriver} runs it in the fuzzer's own JVM.
 */
final class ScanOracle {
    private ScanOracle() {
    }

    /**
     * Searches [start, end) of {@code s} again and again: each search starts where the previous
     * match ended, or one character further (a surrogate pair counting as one) when that match was
     * empty or did not end past where it was found (its begin can lie before that, by \K in a
     * look-behind). No position is tried twice, so no match is found twice, and every match found
     * is kept.
     *
     * @param region receives each match in turn
     * @param beforeSearch told the start of every search, before it runs
     * @return {0, then the begin and end of every group of every match, -1 for an unmatched group},
     *     or {the engine's error code} when a search fails
     */
    static int[] searchLoop(OnigRegex regex, String s, int start, int end, OnigRegion region,
            IntConsumer beforeSearch) {
        int groups = regex.onig_number_of_captures() + 1;
        List<Integer> bounds = new ArrayList<>();
        int p = start;
        for (;;) {
            beforeSearch.accept(p);
            int r = regex.onig_search(s, end, p, end, region, 0);
            if (r == OnigRegex.ONIG_MISMATCH) {
                break;
            }
            if (r < 0) {
                return new int[] {r};
            }
            for (int g = 0; g < groups; g++) {
                // a region shorter than the pattern's groups is a fault to report, not to throw over
                int b = g < region.count() ? region.begin(g) : OnigRegion.NOT_POSITION;
                int e = g < region.count() ? region.end(g) : OnigRegion.NOT_POSITION;
                bounds.add(b == OnigRegion.NOT_POSITION ? -1 : b);
                bounds.add(e == OnigRegion.NOT_POSITION ? -1 : e);
            }
            int matchEnd = region.end(0);
            if (matchEnd > end) {
                break; // a match past the window: the caller compares what was found up to it
            }
            if (matchEnd != region.begin(0) && matchEnd > r) {
                p = matchEnd;
            } else {
                int from = Math.max(matchEnd, r);
                if (from >= end) {
                    break;
                }
                boolean pair = Character.isHighSurrogate(s.charAt(from)) && from + 1 < end
                        && Character.isLowSurrogate(s.charAt(from + 1));
                p = from + (pair ? 2 : 1);
            }
        }
        int[] result = new int[1 + bounds.size()];
        for (int i = 0; i < bounds.size(); i++) {
            result[i + 1] = bounds.get(i);
        }
        return result;
    }
}
