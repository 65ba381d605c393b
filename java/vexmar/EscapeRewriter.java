package vexmar;

/**
 * What {@link OnigRegex#compile(String, int, OnigSyntaxType)} calls to rewrite escapes; the
 * reading is {@link PatternReader}'s, and this goes once that call names it.
 */
final class EscapeRewriter {
    private EscapeRewriter() {
    }

    /** @see PatternReader#rewrite(String, int, OnigSyntaxType) */
    static String rewrite(String pattern, int options, OnigSyntaxType syntax) {
        return PatternReader.rewrite(pattern, options, syntax);
    }
}
