package vexmar;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Loads the native library once, before the first native method of any class of this package runs.
 * Every class that declares natives calls {@link #load()} from its static initialiser.
 *
 * <p>Order: the file named by the system property {@code vexmar.library.path}, when it is set;
 * otherwise {@code System.loadLibrary("vexmar")}, and when that fails, the library bundled in the
 * jar for this platform under {@code vexmar/native/<os>-<arch>/}, extracted after its SHA-256 digest
 * has been checked against the one bundled beside it ({@link BundledLibrary}: where, under which
 * name, and which earlier copies are reused or deleted). A failure names its likely cause
 * ({@link LoadFailure}).
 */
final class NativeLibrary {
    static final String PATH_PROPERTY = "vexmar.library.path";
    static final String RESOURCE_ROOT = "vexmar/native/";

    private static boolean loaded;

    private NativeLibrary() {
    }

    static synchronized void load() {
        if (loaded) {
            return;
        }
        String path = System.getProperty(PATH_PROPERTY);
        if (path != null && !path.isEmpty()) {
            // System.load takes absolute paths only; a relative one is meant from the working folder.
            path = Path.of(path).toAbsolutePath().toString();
            try {
                System.load(path);
            } catch (UnsatisfiedLinkError e) {
                throw linkError("System.load(\"" + path + "\") named by -D" + PATH_PROPERTY + " failed: "
                        + e.getMessage() + LoadFailure.hint(e), e);
            }
            loaded = true;
            return;
        }
        List<String> failures = new ArrayList<>();
        try {
            System.loadLibrary("vexmar");
            loaded = true;
            return;
        } catch (UnsatisfiedLinkError e) {
            failures.add("System.loadLibrary(\"vexmar\") failed: " + e.getMessage() + LoadFailure.hint(e));
        }
        Path copy = null;
        try {
            copy = BundledLibrary.extract();
            loadCopy(copy);
            loaded = true;
            return;
        } catch (IOException e) {
            failures.add("the bundled library for " + platform() + " could not be extracted: " + e.getMessage());
        } catch (UnsatisfiedLinkError e) {
            failures.add("the bundled library for " + platform() + " extracted to " + copy + " could not be loaded: "
                    + e.getMessage() + LoadFailure.extractedHint(copy, e));
        }
        throw linkError(String.join("; ", failures) + ". Set -D" + PATH_PROPERTY + "=/path/to/"
                + System.mapLibraryName("vexmar") + ", put it on java.library.path, or use the jar with the bundled"
                + " libraries (dev.vexmar:vexmar)", null);
    }

    /** @return the resource folder name of this platform, e.g. {@code linux-x86_64} */
    static String platform() {
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
        String osName = os.startsWith("windows") ? "windows" : os.startsWith("mac") ? "macos" : os.replace(' ', '_');
        String archName;
        switch (arch) {
            case "amd64":
            case "x86_64":
                archName = "x86_64";
                break;
            case "x86":
            case "i386":
            case "i486":
            case "i586":
            case "i686":
                archName = "x86";
                break;
            case "powerpc":
            case "ppc":
                archName = "ppc";
                break;
            default:
                archName = arch;
                break;
        }
        return osName + "-" + archName;
    }

    /** Loads the extracted copy, or a copy of its own when another class loader of this JVM has it. */
    private static void loadCopy(Path copy) throws IOException {
        try {
            System.load(copy.toString());
        } catch (UnsatisfiedLinkError e) {
            if (e.getMessage() == null || !e.getMessage().contains("already loaded in another classloader")) {
                throw e;
            }
            System.load(BundledLibrary.privateCopy(copy).toString());
        }
    }

    private static UnsatisfiedLinkError linkError(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError("vexmar: cannot load the native library. " + message);
        if (cause != null) {
            error.initCause(cause);
        }
        return error;
    }
}
