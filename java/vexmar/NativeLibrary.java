package vexmar;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Loads the native library once, before the first native method of any class of this package runs.
 * Every class that declares natives calls {@link #load()} from its static initialiser.
 *
 * <p>Order: the file named by the system property {@code vexmar.library.path}, when it is set;
 * otherwise {@code System.loadLibrary("vexmar")}, and when that fails, the library bundled in the
 * jar for this platform under {@code vexmar/native/<os>-<arch>/}, extracted to a private temporary
 * file after its SHA-256 digest has been checked against the one bundled beside it.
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
            path = java.nio.file.Path.of(path).toAbsolutePath().toString();
            try {
                System.load(path);
            } catch (UnsatisfiedLinkError e) {
                throw linkError("System.load(\"" + path + "\") named by -D" + PATH_PROPERTY + " failed: "
                        + e.getMessage(), e);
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
            failures.add("System.loadLibrary(\"vexmar\") failed: " + e.getMessage());
        }
        try {
            System.load(extractBundled().toString());
            loaded = true;
            return;
        } catch (IOException | UnsatisfiedLinkError e) {
            failures.add("the bundled library for " + platform() + " could not be loaded: " + e.getMessage());
        }
        throw linkError(String.join("; ", failures) + ". Set -D" + PATH_PROPERTY + "=/path/to/"
                + System.mapLibraryName("vexmar") + ", put it on java.library.path, or use the bundle jar", null);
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

    private static Path extractBundled() throws IOException {
        String name = RESOURCE_ROOT + platform() + "/" + System.mapLibraryName("vexmar");
        ClassLoader loader = NativeLibrary.class.getClassLoader();
        byte[] library;
        String expected;
        try (InputStream in = loader.getResourceAsStream(name);
                InputStream digest = loader.getResourceAsStream(name + ".sha256")) {
            if (in == null) {
                throw new IOException("no resource " + name + " in the class path");
            }
            if (digest == null) {
                throw new IOException("no digest " + name + ".sha256 in the class path");
            }
            library = in.readAllBytes();
            expected = new String(digest.readAllBytes(), StandardCharsets.US_ASCII).trim().split("\\s+")[0];
        }
        String actual = sha256(library);
        if (!actual.equalsIgnoreCase(expected)) {
            throw new IOException("the digest of " + name + " is " + actual + ", expected " + expected);
        }
        Path directory;
        try {
            directory = Files.createTempDirectory("vexmar-",
                    PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        } catch (UnsupportedOperationException e) {
            directory = Files.createTempDirectory("vexmar-");
        }
        Path file = directory.resolve(System.mapLibraryName("vexmar"));
        try (OutputStream out = Files.newOutputStream(file)) {
            out.write(library);
        }
        directory.toFile().deleteOnExit();
        file.toFile().deleteOnExit();
        if (!sha256(Files.readAllBytes(file)).equalsIgnoreCase(expected)) {
            throw new IOException("the extracted library " + file + " does not match its digest");
        }
        return file;
    }

    private static String sha256(byte[] data) throws IOException {
        try {
            StringBuilder sb = new StringBuilder();
            for (byte b : MessageDigest.getInstance("SHA-256").digest(data)) {
                sb.append(String.format("%02x", b & 0xff));
            }
            return sb.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IOException(e);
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
