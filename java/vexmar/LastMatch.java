package vexmar;

/**
 * The last match of {@link OnigRegex#search(String)}, which {@link OnigRegex#group(int)} and
 * {@link OnigRegex#lastRegion()} read: one per pattern, shared by every thread using it, each call
 * under the pattern's monitor.
 */
final class LastMatch {
    private OnigRegion region;
    private String subject;

    /** Searches the whole of {@code text} with {@code regex} and remembers the match. */
    int search(OnigRegex regex, String text) {
        // A released pattern raises from the native; it gets no region to leak.
        if (region == null && regex.handle != 0) {
            region = new OnigRegion();
        }
        int r = regex.onig_search(text, text.length(), 0, text.length(), region, OnigRegex.ONIG_OPTION_NONE);
        if (r < OnigRegex.ONIG_MISMATCH) {
            subject = null;
            throw OnigRegex.engineError(r);
        }
        subject = r >= 0 ? text : null;
        return r;
    }

    /** Group {@code n} of the last match found; see {@link OnigRegex#group(int)}. */
    String group(int n) {
        String text = subject;
        if (text == null) {
            throw new IllegalStateException("no match");
        }
        if (n < 0 || n >= region.count()) {
            throw new IndexOutOfBoundsException("no group " + n);
        }
        int begin = region.begin(n);
        if (begin == OnigRegion.NOT_POSITION) {
            return null;
        }
        int end = region.end(n);
        // The engine can report a group of a repeat that matched empty as beginning after it ends.
        return end < begin ? "" : text.substring(begin, end);
    }

    OnigRegion region() {
        return region;
    }

    /** Forgets the match, handing back the region for the caller to close outside the pattern's monitor. */
    OnigRegion clear() {
        OnigRegion kept = region;
        region = null;
        subject = null;
        return kept;
    }
}
