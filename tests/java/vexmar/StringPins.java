package vexmar;

/**
 * Counts, on the calling thread, the times native code takes a String's code units from the VM
 * (GetStringChars, GetStringCritical, GetStringRegion; tests/native/stringpins.cpp).
 */
final class StringPins {
    static {
        OnigRegex.onig_version(); // the library under test first, so both share one engine
        System.load(System.getProperty("vexmar.test.library"));
    }

    private StringPins() {
    }

    /** @return the count on this thread since its first call, which starts counting (and answers 0) */
    static native long count();
}
