package vexmar;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Objects;

/**
 * The scans of a compiled pattern that find every match at once (findAll, count, split) over a
 * String, an OnigString or UTF-8 bytes, each in one native call; the byte subjects' searches; and
 * the pattern's UTF-8 compiles and names that they use, kept in the pattern's {@link BulkState}
 * under the pattern's monitor. {@link OnigRegex}'s conveniences delegate here.
 */
final class BulkScans {
    private BulkScans() {
    }

    /** As {@link #scanAll(OnigRegex, String, int, int, int, OnigRegex, long, long)} under the engine-wide limits. */
    static int[] scanAll(OnigRegex regex, String str, int start, int end, int option, OnigRegex utf8) {
        return regex.onig_scan_all(str, start, end, option, utf8, OnigRegex.NO_LIMITS, OnigRegex.NO_LIMITS);
    }

    /** The bounds of every match, as the native returns them: the result, the group count, then the bounds. */
    static int[] scanAll(OnigRegex regex, String str, int start, int end, int option, OnigRegex utf8,
            long limitInMatch, long limitInSearch) {
        return regex.onig_scan_all(str, start, end, option, utf8, limitInMatch, limitInSearch);
    }

    /** As {@link OnigRegex#count(String)} with the native's own result: a negative engine code on error. */
    static int scanCount(OnigRegex regex, String str, int start, int end, int option, OnigRegex utf8) {
        return regex.onig_scan_count(str, start, end, option, utf8, OnigRegex.NO_LIMITS, OnigRegex.NO_LIMITS);
    }

    static List<OnigMatch> findAll(OnigRegex regex, String subject, int start, int end, long limitInMatch,
            long limitInSearch) {
        return matches(regex, subject, regex.onig_scan_all(subject, start, end, OnigRegex.ONIG_OPTION_NONE,
                twinFor(regex, subject), limitInMatch, limitInSearch));
    }

    static List<OnigMatch> findAll(OnigRegex regex, OnigString subject, long limitInMatch, long limitInSearch) {
        String text = Objects.requireNonNull(subject, "subject").toString();
        return matches(regex, text, regex.onig_scan_all_string(subject, 0, text.length(), OnigRegex.ONIG_OPTION_NONE,
                twinFor(regex, text), limitInMatch, limitInSearch));
    }

    static int count(OnigRegex regex, String subject, long limitInMatch, long limitInSearch) {
        Objects.requireNonNull(subject, "subject");
        return countOrThrow(regex.onig_scan_count(subject, 0, subject.length(), OnigRegex.ONIG_OPTION_NONE,
                twinFor(regex, subject), limitInMatch, limitInSearch));
    }

    static int count(OnigRegex regex, OnigString subject, long limitInMatch, long limitInSearch) {
        String text = Objects.requireNonNull(subject, "subject").toString();
        return countOrThrow(regex.onig_scan_count_string(subject, 0, text.length(), OnigRegex.ONIG_OPTION_NONE,
                twinFor(regex, text), limitInMatch, limitInSearch));
    }

    /** The same pieces as onig_split, cut in Java from bounds found in one native call. */
    static List<String> split(OnigRegex regex, String subject, int limit) {
        Objects.requireNonNull(subject, "subject");
        return pieces(subject, regex.onig_split_cuts(subject, limit, OnigRegex.ONIG_OPTION_NONE,
                twinFor(regex, subject)));
    }

    static List<String> split(OnigRegex regex, OnigString subject, int limit) {
        String text = Objects.requireNonNull(subject, "subject").toString();
        return pieces(text, regex.onig_split_cuts_string(subject, limit, OnigRegex.ONIG_OPTION_NONE,
                twinFor(regex, text)));
    }

    private static int countOrThrow(int n) {
        if (n < 0) {
            throw OnigRegex.engineError(n);
        }
        return n;
    }

    /** The matches of a scan's bounds, read from {@code subject}. */
    private static List<OnigMatch> matches(OnigRegex regex, String subject, int[] bounds) {
        if (bounds[0] < OnigRegex.ONIG_NORMAL) {
            throw OnigRegex.engineError(bounds[0]);
        }
        int groups = bounds[1];
        int stride = 2 * groups;
        int count = (bounds.length - 2) / stride;
        Map<String, int[]> names = count > 0 ? names(regex) : Collections.emptyMap();
        List<OnigMatch> matches = new ArrayList<>(count);
        for (int i = 0; i < count; i++) {
            matches.add(new OnigMatch(names, subject, bounds, 2 + i * stride, groups));
        }
        return Collections.unmodifiableList(matches);
    }

    private static List<String> pieces(String subject, int[] cuts) {
        if (cuts[0] < OnigRegex.ONIG_MISMATCH) {
            throw OnigRegex.engineError(cuts[0]);
        }
        List<String> pieces = new ArrayList<>((cuts.length - 1) / 2);
        for (int i = 1; i < cuts.length; i += 2) {
            pieces.add(subject.substring(cuts[i], cuts[i + 1]));
        }
        return pieces;
    }

    // Byte subjects: UTF-8 at byte offsets. Ill-formed UTF-8 is refused with
    // ONIGERR_INVALID_WIDE_CHAR_VALUE, as the engine's validity option refuses it. The natives copy
    // a byte[]'s or a buffer's bytes and check the copy, which the engine then searches, since
    // another thread may rewrite them; an OnigBytes was copied and checked once. A ByteBuffer's
    // text is its bytes from its position, which no call changes.

    static int search(OnigRegex regex, ByteText text, int end, int start, int range, OnigRegion region, int option,
            long limitInMatch, long limitInSearch) {
        return regex.onig_search_bytes(forBytes(regex), text.array, text.buffer, text.held, text.offset, end, start,
                range, region, option, limitInMatch, limitInSearch);
    }

    static int searchBounds(OnigRegex regex, ByteText text, int end, int start, int range, int[] bounds, int option,
            long limitInMatch, long limitInSearch) {
        return regex.onig_search_bytes_bounds(forBytes(regex), text.array, text.buffer, text.held, text.offset, end,
                start, range, bounds, option, limitInMatch, limitInSearch);
    }

    static int match(OnigRegex regex, ByteText text, int end, int at, OnigRegion region, int option,
            long limitInMatch, long limitInSearch) {
        return regex.onig_match_bytes(forBytes(regex), text.array, text.buffer, text.held, text.offset, end, at,
                region, option, limitInMatch, limitInSearch);
    }

    static List<OnigByteMatch> findAll(OnigRegex regex, ByteText text, long limitInMatch, long limitInSearch) {
        int[] bounds = regex.onig_scan_all_bytes(forBytes(regex), text.array, text.buffer, text.held, text.offset,
                text.length, OnigRegex.ONIG_OPTION_NONE, limitInMatch, limitInSearch);
        if (bounds[0] < OnigRegex.ONIG_NORMAL) {
            throw OnigRegex.engineError(bounds[0]);
        }
        int groups = bounds[1];
        int stride = 2 * groups;
        int count = (bounds.length - 2) / stride;
        List<OnigByteMatch> matches = new ArrayList<>(count);
        for (int i = 0; i < count; i++) {
            matches.add(new OnigByteMatch(text, bounds, 2 + i * stride, groups));
        }
        return Collections.unmodifiableList(matches);
    }

    static int count(OnigRegex regex, ByteText text, long limitInMatch, long limitInSearch) {
        return countOrThrow(regex.onig_scan_count_bytes(forBytes(regex), text.array, text.buffer, text.held,
                text.offset, text.length, OnigRegex.ONIG_OPTION_NONE, limitInMatch, limitInSearch));
    }

    // The pattern's state for these scans, under its monitor.

    /** The pattern's group names and their numbers, read once; matches keep them after close(). */
    static Map<String, int[]> names(OnigRegex regex) {
        synchronized (regex) {
            return regex.bulkState().names(regex);
        }
    }

    /** The UTF-8 twin of the pattern for bulk scans, or null when they must run on the UTF-16 text. */
    static OnigRegex twinFor(OnigRegex regex, String subject) {
        synchronized (regex) {
            if (subject == null || regex.handle == 0) {
                return null;
            }
            return regex.bulkState().twinFor(regex);
        }
    }

    /** The pattern compiled for UTF-8 byte subjects; see {@link BulkState#forBytes}. */
    private static OnigRegex forBytes(OnigRegex regex) {
        synchronized (regex) {
            if (regex.handle == 0) {
                throw new IllegalStateException("handle is invalid");
            }
            return regex.bulkState().forBytes(regex);
        }
    }
}
