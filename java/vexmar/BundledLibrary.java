package vexmar;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.time.Instant;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Extracts the library bundled in the jar for this platform into a folder of the user's, shared by
 * the JVMs of that user, and keeps that folder tidy.
 *
 * <p>The copy is named after the library version and the first 16 hex digits of its SHA-256 digest
 * ({@code libvexmar-0.1.0-0123456789abcdef.so}), so JVMs that run the same jar load one file: a copy
 * already there is loaded when its whole digest matches the bundled one, and replaced otherwise.
 * Each JVM that loads a copy leaves a marker beside it ({@code <copy>.<pid>.inuse}, holding the
 * process's start time, so that a pid used again by another process is not taken for the one that
 * wrote it). A copy is deleted only when every marker it has names a process that has ended and it
 * is not the copy this JVM loads; a marker that cannot be read counts as a live process. The
 * folder's own lock file keeps two JVMs from extracting and cleaning at once.
 *
 * <p>The folder is {@code vexmar-<user>} in the system property {@code vexmar.tmpdir}, or in
 * {@code java.io.tmpdir} when that is not set.
 */
final class BundledLibrary {
    static final String TMPDIR_PROPERTY = "vexmar.tmpdir";
    /** Kept in step with CMakeLists.txt's project VERSION (its configure step checks it). */
    static final String VERSION = "0.1.0";

    private static final String MARKER_SUFFIX = ".inuse";
    private static final long LOCK_WAIT_MILLIS = 30_000;
    // Start times are compared to the second: a pid reused within the same second keeps a copy, which errs safely.
    private static final long START_TOLERANCE_MILLIS = 1_000;

    // The full digest of the copy extract() returned, which a private copy must match too.
    private static String verified;

    private BundledLibrary() {
    }

    /** @return the resource name of this platform's library, e.g. {@code vexmar/native/linux-x86_64/libvexmar.so} */
    static String resourceName() {
        return NativeLibrary.RESOURCE_ROOT + NativeLibrary.platform() + "/" + System.mapLibraryName("vexmar");
    }

    /** @return the folder that copies are extracted to */
    static Path folder() {
        String base = System.getProperty(TMPDIR_PROPERTY);
        if (base == null || base.isEmpty()) {
            base = System.getProperty("java.io.tmpdir");
        }
        String user = System.getProperty("user.name", "user").replaceAll("[^A-Za-z0-9._-]", "_");
        return Path.of(base).toAbsolutePath().resolve("vexmar-" + user);
    }

    /** @return the file name of the copy of a library with this digest */
    static String copyName(String digest) {
        return System.mapLibraryName("vexmar-" + VERSION + "-" + digest.substring(0, 16));
    }

    /** Extracts (or reuses) the bundled library and returns the file to load. */
    static Path extract() throws IOException {
        String name = resourceName();
        byte[] library;
        String expected;
        // A resource path whose folders are not package names ("native" is a keyword) is not
        // encapsulated, so the module's own class finds it on the module path as on the class path.
        try (InputStream in = BundledLibrary.class.getResourceAsStream("/" + name);
                InputStream digest = BundledLibrary.class.getResourceAsStream("/" + name + ".sha256")) {
            if (in == null) {
                throw new IOException("no resource " + name + " in the jar (platform " + NativeLibrary.platform() + ")");
            }
            if (digest == null) {
                throw new IOException("no digest " + name + ".sha256 in the jar");
            }
            library = in.readAllBytes();
            expected = new String(digest.readAllBytes(), StandardCharsets.US_ASCII).trim().split("\\s+")[0]
                    .toLowerCase(java.util.Locale.ROOT);
        }
        if (!expected.matches("[0-9a-f]{64}")) {
            throw new IOException(name + ".sha256 holds no SHA-256 digest");
        }
        String actual = sha256(library);
        if (!actual.equals(expected)) {
            throw new IOException("the digest of " + name + " is " + actual + ", expected " + expected);
        }
        Path folder = ownFolder(folder());
        Path copy = folder.resolve(copyName(expected));
        locked(folder, () -> {
            mark(copy);
            if (!Files.isRegularFile(copy, LinkOption.NOFOLLOW_LINKS) || !sha256(Files.readAllBytes(copy)).equals(expected)) {
                write(folder, copy, library, expected);
            }
            removeStale(folder, copy);
        });
        verified = expected;
        return copy;
    }

    /**
     * A copy of the extracted copy for a second class loader of this JVM, which cannot load the file
     * that another class loader has loaded; deleted when the JVM ends.
     */
    static Path privateCopy(Path shared) throws IOException {
        Path folder = shared.getParent();
        String base = shared.getFileName().toString();
        int dot = base.lastIndexOf('.');
        Path[] copy = new Path[1];
        locked(folder, () -> {
            copy[0] = Files.createTempFile(folder, base.substring(0, dot) + "-", base.substring(dot));
            mark(copy[0]);
            copy[0].toFile().deleteOnExit();
            write(folder, copy[0], Files.readAllBytes(shared), verified);
        });
        return copy[0];
    }

    /** What the folder's lock guards. */
    private interface FolderWork {
        void run() throws IOException;
    }

    @SuppressWarnings("try") // the lock is held for the block, never read
    private static void locked(Path folder, FolderWork work) throws IOException {
        try (FileChannel channel = FileChannel.open(folder.resolve(".lock"), StandardOpenOption.CREATE,
                StandardOpenOption.WRITE); FileLock lock = lockFolder(channel, folder)) {
            work.run();
        }
    }

    private static Path ownFolder(Path folder) throws IOException {
        if (!Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) {
            try {
                Files.createDirectories(folder,
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
            } catch (UnsupportedOperationException e) {
                Files.createDirectories(folder);
            }
        }
        // Another user's folder of that name could hold a library swapped after our digest check.
        try {
            UserPrincipal owner = Files.getOwner(folder, LinkOption.NOFOLLOW_LINKS);
            Path probe = Files.createTempFile(folder, ".owner-", ".tmp");
            UserPrincipal self;
            try {
                self = Files.getOwner(probe);
            } finally {
                Files.deleteIfExists(probe);
            }
            if (!owner.equals(self)) {
                throw new IOException(folder + " belongs to " + owner.getName() + "; set -D" + TMPDIR_PROPERTY
                        + " to a folder of your own");
            }
        } catch (UnsupportedOperationException e) {
            // No owners on this file system: nothing to compare.
        }
        return folder;
    }

    private static FileLock lockFolder(FileChannel channel, Path folder) throws IOException {
        long deadline = System.nanoTime() + LOCK_WAIT_MILLIS * 1_000_000;
        while (true) {
            try {
                FileLock lock = channel.tryLock();
                if (lock != null) {
                    return lock;
                }
            } catch (OverlappingFileLockException e) {
                // Another class loader of this JVM holds it; wait as for another process.
            }
            if (System.nanoTime() > deadline) {
                throw new IOException("could not lock " + folder.resolve(".lock") + " within "
                        + LOCK_WAIT_MILLIS / 1000 + " s");
            }
            try {
                Thread.sleep(20);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new IOException("interrupted while waiting for " + folder.resolve(".lock"), e);
            }
        }
    }

    private static void write(Path folder, Path copy, byte[] library, String expected) throws IOException {
        Path temporary = Files.createTempFile(folder, "." + copy.getFileName() + "-", ".part");
        try {
            try (OutputStream out = Files.newOutputStream(temporary)) {
                out.write(library);
            }
            if (!sha256(Files.readAllBytes(temporary)).equals(expected)) {
                throw new IOException("the extracted library " + temporary + " does not match its digest");
            }
            // A JVM that has the old file mapped keeps its mapping; the name now leads to the good copy.
            Files.move(temporary, copy, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(temporary);
        }
    }

    private static void mark(Path copy) throws IOException {
        ProcessHandle self = ProcessHandle.current();
        Path marker = copy.resolveSibling(copy.getFileName() + "." + self.pid() + MARKER_SUFFIX);
        String start = self.info().startInstant().map(i -> Long.toString(i.toEpochMilli())).orElse("");
        Files.writeString(marker, start, StandardCharsets.US_ASCII);
        marker.toFile().deleteOnExit();
    }

    private static final Pattern MARKER = Pattern.compile("(.+)\\.([0-9]+)" + Pattern.quote(MARKER_SUFFIX));
    private static final Pattern PART = Pattern.compile("\\..+\\.part");

    /**
     * Deletes the markers of ended processes, then every library copy but {@code keep} that no live
     * process has marked, and extraction leftovers older than a minute.
     */
    private static void removeStale(Path folder, Path keep) throws IOException {
        String plain = System.mapLibraryName("vexmar");
        String prefix = plain.substring(0, plain.indexOf("vexmar")) + "vexmar-";
        String suffix = plain.substring(plain.indexOf("vexmar") + "vexmar".length());
        List<Path> copies = new ArrayList<>();
        List<String> liveCopies = new ArrayList<>();
        try (DirectoryStream<Path> files = Files.newDirectoryStream(folder)) {
            for (Path file : files) {
                String name = file.getFileName().toString();
                Matcher marker = MARKER.matcher(name);
                if (marker.matches()) {
                    if (ownerAlive(file, Long.parseLong(marker.group(2)))) {
                        liveCopies.add(marker.group(1));
                    } else {
                        Files.deleteIfExists(file);
                    }
                } else if (name.startsWith(prefix) && name.endsWith(suffix)) {
                    copies.add(file);
                } else if (PART.matcher(name).matches()
                        && Files.getLastModifiedTime(file).toInstant().isBefore(Instant.now().minusSeconds(60))) {
                    // A write cut short by a JVM that died while holding the lock.
                    Files.deleteIfExists(file);
                }
            }
        }
        for (Path copy : copies) {
            if (!copy.equals(keep) && !liveCopies.contains(copy.getFileName().toString())) {
                try {
                    Files.deleteIfExists(copy);
                } catch (IOException e) {
                    // Still mapped by a process on a system that refuses that (Windows): a later JVM tries again.
                }
            }
        }
    }

    /** @return whether the process that wrote {@code marker} may still be running; true when in doubt */
    private static boolean ownerAlive(Path marker, long pid) {
        Optional<ProcessHandle> process;
        String recorded;
        try {
            process = ProcessHandle.of(pid);
            recorded = Files.readString(marker, StandardCharsets.US_ASCII).trim();
        } catch (IOException | RuntimeException e) {
            return true;
        }
        if (process.isEmpty() || !process.get().isAlive()) {
            return false;
        }
        if (recorded.isEmpty()) {
            return true;
        }
        long writtenStart;
        try {
            writtenStart = Long.parseLong(recorded);
        } catch (NumberFormatException e) {
            return true;
        }
        Optional<Instant> start = process.get().info().startInstant();
        return start.isEmpty() || Math.abs(start.get().toEpochMilli() - writtenStart) <= START_TOLERANCE_MILLIS;
    }

    static String sha256(byte[] data) throws IOException {
        try {
            StringBuilder sb = new StringBuilder();
            for (byte b : MessageDigest.getInstance("SHA-256").digest(data)) {
                sb.append(Character.forDigit((b >> 4) & 0xf, 16)).append(Character.forDigit(b & 0xf, 16));
            }
            return sb.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IOException(e);
        }
    }
}
