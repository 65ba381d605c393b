package vexmar;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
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
 *
 * <p>The natives are bound by their names in package {@code vexmar}, so a copy of these classes
 * moved to another package (a shading tool's relocation) cannot bind them: loading refuses it first,
 * saying to leave the package out of the relocation.
 */
final class NativeLibrary {
    static final String PATH_PROPERTY = "vexmar.library.path";
    /*
     * The library's name, which is also the package these classes were compiled in, spelt so that a
     * shading tool, which rewrites every string constant that starts with a relocated package's name
     * (outside its exclusions), leaves it and the names made from it as they are.
     */
    static final String NAME = new String(new char[] {'v', 'e', 'x', 'm', 'a', 'r'});
    static final String RESOURCE_ROOT = NAME + "/native/";

    private static boolean loaded;
    private static String platform;

    private NativeLibrary() {
    }

    static synchronized void load() {
        if (loaded) {
            return;
        }
        refuseRelocation(NativeLibrary.class.getPackageName());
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
            System.loadLibrary(NAME);
            loaded = true;
            return;
        } catch (UnsatisfiedLinkError e) {
            failures.add("System.loadLibrary(\"" + NAME + "\") failed: " + e.getMessage() + LoadFailure.hint(e));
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
                + System.mapLibraryName(NAME) + ", put it on java.library.path, or use the jar with the bundled"
                + " libraries (dev.vexmar:vexmar)", null);
    }

    /**
     * Refuses classes moved out of their package: the natives' JNI names ({@code Java_vexmar_...})
     * would not resolve for them, and the first native call would fail far from the cause.
     */
    static void refuseRelocation(String packageName) {
        if (!packageName.equals(NAME)) {
            throw new UnsatisfiedLinkError(NAME + ": the package " + NAME + " was relocated to " + packageName
                    + " (by a shading tool), but its native methods are bound by the names of package " + NAME
                    + ", which relocation cannot change: leave " + NAME + " out of the relocation (maven-shade-plugin:"
                    + " <excludes><exclude>" + NAME + ".**</exclude></excludes> in the <relocation>, or no"
                    + " <relocation> of " + NAME + "; Gradle Shadow: exclude '" + NAME + ".**' in relocate)");
        }
    }

    /** @return the resource folder name of this platform, e.g. {@code linux-x86_64} or {@code linux-musl-aarch64} */
    static synchronized String platform() {
        if (platform == null) {
            String os = System.getProperty("os.name", "");
            boolean linux = os.toLowerCase(Locale.ROOT).startsWith("linux");
            platform = platform(os, System.getProperty("os.arch", ""), linux && runsOnMusl());
        }
        return platform;
    }

    /**
     * @return the resource folder name for these values of {@code os.name} and {@code os.arch}, on a
     *     Linux whose C library is musl when {@code musl} is set
     */
    static String platform(String osName, String osArch, boolean musl) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        String osPart;
        if (os.startsWith("windows")) {
            osPart = "windows";
        } else if (os.startsWith("mac") || os.startsWith("darwin")) {
            osPart = "macos";
        } else if (os.startsWith("linux")) {
            osPart = musl ? "linux-musl" : "linux";
        } else {
            osPart = os.replace(' ', '_');
        }
        String archPart;
        switch (arch) {
            case "amd64":
            case "x86_64":
                archPart = "x86_64";
                break;
            case "x86":
            case "i386":
            case "i486":
            case "i586":
            case "i686":
                archPart = "x86";
                break;
            case "aarch64":
            case "arm64":
                archPart = "aarch64";
                break;
            case "powerpc":
            case "ppc":
                archPart = "ppc";
                break;
            default:
                archPart = arch;
                break;
        }
        return osPart + "-" + archPart;
    }

    /**
     * @return whether this Linux process runs on musl's C library: whether its mappings hold musl's
     *     loader, else (no /proc) whether /lib holds musl's loader and no glibc one
     */
    private static boolean runsOnMusl() {
        try {
            Boolean musl = muslFromMaps(new String(Files.readAllBytes(Path.of("/proc/self/maps")),
                    StandardCharsets.ISO_8859_1));
            if (musl != null) {
                return musl;
            }
        } catch (IOException | RuntimeException e) {
            // No /proc: the files below decide.
        }
        // A glibc system may have musl installed beside it, so its loader alone does not decide.
        return holdsFileStartingWith(Path.of("/lib"), "ld-musl-") && !holdsFileStartingWith(Path.of("/lib"), "ld-linux")
                && !holdsFileStartingWith(Path.of("/lib64"), "ld-linux");
    }

    /**
     * @return true when the mappings in this {@code /proc/<pid>/maps} text hold musl's loader (which
     *     is its C library too), false when they hold glibc's loader or C library, null when neither
     */
    static Boolean muslFromMaps(String maps) {
        Boolean musl = null;
        for (String line : maps.split("\n")) {
            int slash = line.indexOf('/');
            if (slash < 0) {
                continue;
            }
            String name = line.substring(line.lastIndexOf('/') + 1);
            if (name.startsWith("ld-musl-") || name.startsWith("libc.musl-")) {
                return true;
            }
            if (name.startsWith("ld-linux") || name.startsWith("libc.so.6")
                    || name.matches("libc-2\\.[0-9]+\\.so")) {
                musl = false;
            }
        }
        return musl;
    }

    private static boolean holdsFileStartingWith(Path folder, String prefix) {
        try (DirectoryStream<Path> files = Files.newDirectoryStream(folder, prefix + "*")) {
            return files.iterator().hasNext();
        } catch (IOException | RuntimeException e) {
            return false;
        }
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
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(NAME + ": cannot load the native library. " + message);
        if (cause != null) {
            error.initCause(cause);
        }
        return error;
    }
}
