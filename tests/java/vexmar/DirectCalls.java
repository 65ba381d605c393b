package vexmar;

/**
 * Calls libvexmar's exported natives from native code (libvexmartest.so), so that a test can read
 * the value a native returns together with the exception it leaves pending. A Java caller sees only
 * the exception.
 */
final class DirectCalls {
    static {
        OnigRegex.onig_version(); // the library under test first, so that it can be found again
        System.load(System.getProperty("vexmar.test.library"));
        if (!bind(System.getProperty("vexmar.library.path"))) {
            throw new UnsatisfiedLinkError("libvexmar is not loaded");
        }
    }

    private DirectCalls() {
    }

    /** What a native returned, and the exception it left pending (null when none). */
    static final class Outcome<T> {
        final T value;
        final Throwable thrown;

        Outcome(T value, Throwable thrown) {
            this.value = value;
            this.thrown = thrown;
        }

        @Override
        public String toString() {
            return value + (thrown == null ? "" : " with " + thrown);
        }
    }

    static Outcome<Integer> onigSearch(OnigRegex regex, String str, int end, int start, int range,
            OnigRegion region, int option) {
        Throwable[] thrown = new Throwable[1];
        int value = search(regex, str, end, start, range, region, option, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    static Outcome<Integer> onigMatch(OnigRegex regex, String str, int end, int at, OnigRegion region, int option) {
        Throwable[] thrown = new Throwable[1];
        int value = match(regex, str, end, at, region, option, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    /** {@code method} is "begin" or "end" (which take {@code index}), "count" or "allocated". */
    static Outcome<Integer> region(String method, OnigRegion region, int index) {
        Throwable[] thrown = new Throwable[1];
        int value = regionInt(method, region, index, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    static Outcome<Object> onigGetCaptureTree(OnigRegion region) {
        Throwable[] thrown = new Throwable[1];
        Object value = captureTree(region, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    static Outcome<Integer> onigCaptureTreeTraverse(OnigRegion region, OnigRegion.Callback callback, int at) {
        Throwable[] thrown = new Throwable[1];
        int value = traverse(region, callback, at, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    static Outcome<Object> getChildNode(long handle, int index) {
        Throwable[] thrown = new Throwable[1];
        Object value = childNode(handle, index, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    /**
     * Calls {@code cls.method}, whose parameters besides the receiver are the given ints (at most
     * two), and whose result type is {@code result}: 'I', 'Z', 'J' or 'V'. The value is the result
     * widened to a long (a boolean as 0 or 1, void as 0). For a static native pass the class.
     */
    static Outcome<Long> call(String cls, String method, char result, Object receiver, int... args) {
        if (args.length > 2) {
            throw new IllegalArgumentException("at most two int arguments");
        }
        Throwable[] thrown = new Throwable[1];
        long value = invokeScalar(symbol(cls, method), result, receiver, args.length,
                args.length > 0 ? args[0] : 0, args.length > 1 ? args[1] : 0, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    /** Calls {@code cls.method}, which takes no parameters besides the receiver and returns an object. */
    static Outcome<Object> callForObject(String cls, String method, Object receiver) {
        Throwable[] thrown = new Throwable[1];
        Object value = invokeObject(symbol(cls, method), receiver, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    static Outcome<Integer> onigNew(OnigRegex regex, String pattern, int option, OnigSyntaxType syntax,
            String[] message) {
        Throwable[] thrown = new Throwable[1];
        int value = compile(regex, pattern, option, syntax, 0, false, message, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    static Outcome<Integer> onigNewDeluxe(OnigRegex regex, String pattern, int option, OnigSyntaxType syntax,
            int caseFoldFlag, String[] message) {
        Throwable[] thrown = new Throwable[1];
        int value = compile(regex, pattern, option, syntax, caseFoldFlag, true, message, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    static Outcome<Integer> onigSetDefaultSyntax(OnigSyntaxType syntax) {
        Throwable[] thrown = new Throwable[1];
        int value = setDefaultSyntax(syntax, thrown);
        return new Outcome<>(value, thrown[0]);
    }

    /** The exported name of a native, by the JNI rule. */
    private static String symbol(String cls, String method) {
        return "Java_vexmar_" + cls + "_" + method.replace("_", "_1");
    }

    private static native boolean bind(String libraryPath);

    private static native int search(OnigRegex regex, String str, int end, int start, int range, OnigRegion region,
            int option, Throwable[] thrown);

    private static native int match(OnigRegex regex, String str, int end, int at, OnigRegion region, int option,
            Throwable[] thrown);

    private static native int regionInt(String method, OnigRegion region, int index, Throwable[] thrown);

    private static native Object captureTree(OnigRegion region, Throwable[] thrown);

    private static native int traverse(OnigRegion region, OnigRegion.Callback callback, int at, Throwable[] thrown);

    private static native Object childNode(long handle, int index, Throwable[] thrown);

    private static native long invokeScalar(String symbol, char result, Object receiver, int argc, int a0, int a1,
            Throwable[] thrown);

    private static native Object invokeObject(String symbol, Object receiver, Throwable[] thrown);

    private static native int compile(OnigRegex regex, String pattern, int option, OnigSyntaxType syntax,
            int caseFoldFlag, boolean deluxe, String[] message, Throwable[] thrown);

    private static native int setDefaultSyntax(OnigSyntaxType syntax, Throwable[] thrown);
}
