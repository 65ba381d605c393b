package vexmar;

/**
 * The rewrite of escapes for compile(), kept under its old name for its callers; the reading is
 * {@link PatternReader}'s.
 */
final class EscapeRewriter {
    private EscapeRewriter() {
    }

    /** @see PatternReader#rewrite(String, int, OnigSyntaxType) */
    static String rewrite(String pattern, int options, OnigSyntaxType syntax) {
        return PatternReader.rewrite(pattern, options, syntax);
    }
}
