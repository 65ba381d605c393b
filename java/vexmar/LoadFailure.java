package vexmar;

import java.nio.file.Path;

/** What a failed load most likely means, appended to its message. */
final class LoadFailure {
    private LoadFailure() {
    }

    /**
     * @return a sentence naming the missing Oniguruma, when the loader's message says the library
     *     needs it, or an empty string
     */
    static String hint(UnsatisfiedLinkError e) {
        String message = String.valueOf(e.getMessage());
        if (message.contains("libonig")) {
            // The host build links the system's Oniguruma; the bundled libraries have it linked in.
            return " (this build of vexmar links the system's Oniguruma, libonig, which was not found: install it,"
                    + " on Debian or Ubuntu with apt-get install libonig5, or use the jar with the bundled"
                    + " libraries, dev.vexmar:vexmar or build/vexmar-bundle.jar, which need no libonig)";
        }
        return "";
    }

    /**
     * @return a sentence for the failure to load a copy extracted to {@code copy}: a temporary folder
     *     mounted noexec refuses to map it, which the dynamic loader reports as a failure to map a segment
     */
    static String extractedHint(Path copy, UnsatisfiedLinkError e) {
        String message = String.valueOf(e.getMessage());
        if (message.contains("failed to map segment") || message.contains("Operation not permitted")
                || message.contains("Permission denied")) {
            return " (the folder " + copy.getParent() + " may be mounted noexec, which forbids loading a library"
                    + " from it: set -D" + BundledLibrary.TMPDIR_PROPERTY + " to a folder that allows it)";
        }
        return hint(e);
    }
}
