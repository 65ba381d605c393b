package vexmarbench;

/**
 * The engine called from C (libvexmarbench, linked to libonig, not to libvexmar): compiles with Ruby
 * syntax, holds subjects it was handed once, and times its own loops, returning nanoseconds.
 */
final class CEngine {
    static final String LIBRARY_PROPERTY = "vexmarbench.library";

    static {
        String path = System.getProperty(LIBRARY_PROPERTY);
        if (path == null || path.isEmpty()) {
            throw new IllegalStateException("-D" + LIBRARY_PROPERTY + "=/path/to/libvexmarbench.so is not set");
        }
        System.load(path);
    }

    private CEngine() {
    }

    /** @return a handle, or the engine's negative error code */
    static native long compile(String pattern, int options, boolean utf8);

    static native void free(long regex);

    /** @return a handle of a copy of {@code s} in UTF-8 or UTF-16 */
    static native long text(String s, boolean utf8);

    static native long textSet(String[] strings, boolean utf8);

    static native void freeText(long text);

    static native void freeTextSet(long set);

    /** One find-all; out[0] receives the match count. @return nanoseconds */
    static native long findAll(long regex, long text, long[] out);

    /** A find-all over every text of a set; out[0] receives the total match count. @return nanoseconds */
    static native long findAllSet(long regex, long set, long[] out);

    /** {@code calls} onig_search (or onig_match at 0) calls cycling over a set; out[0] receives the hits. */
    static native long singleCalls(long regex, long set, int calls, boolean match, long[] out);

    /** {@code n} compilations, each freed. @return nanoseconds, or -1 when the pattern fails */
    static native long compileLoop(String pattern, int options, boolean utf8, int n);

    /**
     * Phases of a bulk call over {@code s}, in ns: GetStringChars, GetStringCritical, transcoding one unit
     * at a time and with ASCII runs into a fresh buffer, the same into a reused buffer, a forward pass
     * over the UTF-8 one char at a time and with ASCII runs.
     */
    static native void phases(String s, long[] out);

    // Single JNI steps, for the cost of a call (the objects are a pattern and a region of vexmar).

    static native int jniNothing(String s, Object regex, Object region);

    static native int jniLength(String s, Object regex, Object region);

    static native int jniChars(String s, Object regex, Object region);

    static native int jniCritical(String s, Object regex, Object region);

    static native int jniRegion(String s, Object regex, Object region);

    /** GetPrimitiveArrayCritical on chars[0, n), which Java filled (String.getChars into a reused buffer). */
    static native int jniArrayCritical(char[] chars, int n);

    static native int jniHandles(String s, Object regex, Object region);

    // The floor of a short call (handles as longs; see vexmarbench.cpp).

    static native int jniEmpty(int a, int b);

    static native long regionNew();

    static native void regionFree(long region);

    /** onig_search over the whole String, copied to the stack; @return the match's char index or the engine's code */
    static native int searchString(long regex, String s, long region);

    /** onig_search over a text held natively ({@link #text}); @return the match's index or the engine's code */
    static native int searchText(long regex, long text, long region);

    static long compileChecked(String pattern, int options, boolean utf8) {
        long h = compile(pattern, options, utf8);
        if (h <= 0) {
            throw new IllegalArgumentException("the engine refuses " + pattern + ": " + h);
        }
        return h;
    }
}
