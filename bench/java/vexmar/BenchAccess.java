package vexmar;

/** The package-private paths of OnigRegex that the benchmark measures beside the public API. */
public final class BenchAccess {
    private BenchAccess() {
    }

    /** Every match on the UTF-16 text, the path taken when no UTF-8 twin applies. */
    public static int[] scanAllUtf16(OnigRegex regex, String s) {
        return BulkScans.scanAll(regex, s, 0, s.length(), OnigRegex.ONIG_OPTION_NONE, null);
    }

    /** The number of matches on the UTF-16 text. */
    public static int countUtf16(OnigRegex regex, String s) {
        return BulkScans.scanCount(regex, s, 0, s.length(), OnigRegex.ONIG_OPTION_NONE, null);
    }

    /** Every match through the UTF-8 twin, as findAll gets them before it builds OnigMatch objects. */
    public static int[] scanAllUtf8(OnigRegex regex, String s) {
        return BulkScans.scanAll(regex, s, 0, s.length(), OnigRegex.ONIG_OPTION_NONE, BulkScans.twinFor(regex, s));
    }

    /** Compiles the UTF-8 twin now; true when the pattern has one. */
    public static boolean compileUtf8Twin(OnigRegex regex) {
        return BulkScans.twinFor(regex, "") != null;
    }
}
