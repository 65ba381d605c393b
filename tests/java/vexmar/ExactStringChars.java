package vexmar;

import java.util.function.Supplier;

/**
 * Runs code while GetStringChars and GetStringCritical on the calling thread hand out copies of
 * exactly a string's code units followed by a chosen trailer (tests/native/stringchars.cpp). A
 * native that reads beyond the units it was given then sees the trailer instead of what the VM has
 * there, or, with an empty trailer under the sanitizer build, memory that AddressSanitizer reports.
 */
final class ExactStringChars {
    static {
        OnigRegex.onig_version(); // the library under test first, so both share one engine
        System.load(System.getProperty("vexmar.test.library"));
    }

    private ExactStringChars() {
    }

    @SuppressWarnings("unchecked")
    static <T> T with(String trailer, Supplier<T> body) {
        return (T) call(trailer, body);
    }

    private static native Object call(String trailer, Supplier<?> body);

    /** The number of copies handed out so far, by all threads. */
    static native long served();
}
