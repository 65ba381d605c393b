package vexmar;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.channels.SeekableByteChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.time.Instant;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Optional;
import java.util.Set;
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
 * {@code java.io.tmpdir} when that is not set. Where the file system has POSIX permissions, it is
 * used only when the user owns it and no one else can write to it, and when its parent is the user's
 * or root's and, if others can write to the parent, sticky (as {@code /tmp} is), so that no other
 * user can put a file, or a link, in it. Nothing is written through a link: each file is created new
 * ({@code O_CREAT|O_EXCL}) or opened without following links, and a copy is written under a name of
 * its own and then renamed into place. A folder that its owner cannot write to (no {@code u+w}, or a
 * read-only file system) is only read: a verified copy in it is loaded, and nothing is marked.
 */
final class BundledLibrary {
    static final String TMPDIR_PROPERTY = "vexmar.tmpdir";
    /** Kept in step with CMakeLists.txt's project VERSION (its configure step checks it). */
    static final String VERSION = "0.1.0";

    private static final String MARKER_SUFFIX = ".inuse";
    private static final String PART_SUFFIX = ".part";
    private static final long LOCK_WAIT_MILLIS = 30_000;
    // Start times are compared to the second: a pid reused within the same second keeps a copy, which errs safely.
    private static final long START_TOLERANCE_MILLIS = 1_000;
    // A marker holds a start time in milliseconds; anything longer is not one.
    private static final int MARKER_MAX_BYTES = 64;
    private static final String WAY_OUT = "set -D" + TMPDIR_PROPERTY + " to a folder of your own";

    // The full digest of the copy extract() returned, which a private copy must match too.
    private static String verified;

    private BundledLibrary() {
    }

    /** @return the resource name of this platform's library, e.g. {@code vexmar/native/linux-x86_64/libvexmar.so} */
    static String resourceName() {
        return NativeLibrary.RESOURCE_ROOT + NativeLibrary.platform() + "/" + System.mapLibraryName(NativeLibrary.NAME);
    }

    /** @return the folder that copies are extracted to */
    static Path folder() {
        String base = System.getProperty(TMPDIR_PROPERTY);
        if (base == null || base.isEmpty()) {
            base = System.getProperty("java.io.tmpdir");
        }
        String user = System.getProperty("user.name", "user").replaceAll("[^A-Za-z0-9._-]", "_");
        return Path.of(base).toAbsolutePath().resolve(NativeLibrary.NAME + "-" + user);
    }

    /** @return the file name of the copy of a library with this digest */
    static String copyName(String digest) {
        return System.mapLibraryName(NativeLibrary.NAME + "-" + VERSION + "-" + digest.substring(0, 16));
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
                throw new IOException("no resource " + name + " in the jar (platform " + NativeLibrary.platform()
                        + "): this jar has no library for this platform");
            }
            if (digest == null) {
                throw new IOException("no digest " + name + ".sha256 in the jar");
            }
            library = in.readAllBytes();
            expected = new String(digest.readAllBytes(), StandardCharsets.US_ASCII).trim().split("\\s+")[0]
                    .toLowerCase(Locale.ROOT);
        }
        if (!expected.matches("[0-9a-f]{64}")) {
            throw new IOException(name + ".sha256 holds no SHA-256 digest");
        }
        String actual = sha256(library);
        if (!actual.equals(expected)) {
            throw new IOException("the digest of " + name + " is " + actual + ", expected " + expected);
        }
        Path copy = extractTo(folder(), library, expected);
        verified = expected;
        return copy;
    }

    /**
     * Puts a copy of {@code library}, whose digest is {@code digest}, in the folder {@code given} (or
     * finds one there), marks it for this JVM and removes what ended JVMs left.
     *
     * @return the copy to load
     */
    static Path extractTo(Path given, byte[] library, String digest) throws IOException {
        Path folder = inRealParent(given);
        Path copy = folder.resolve(copyName(digest));
        String readOnly = ownFolder(folder);
        if (readOnly == null) {
            try {
                locked(folder, () -> {
                    mark(copy);
                    if (!holds(copy, library.length, digest)) {
                        write(copy, library, digest);
                    }
                    removeStale(folder, copy);
                });
                return copy;
            } catch (AccessDeniedException e) {
                // An access control list or a security module said no where the mode said yes.
                readOnly = "writing " + e.getFile() + " was refused";
            }
        }
        if (holds(copy, library.length, digest)) {
            return copy;
        }
        throw new IOException(folder + " cannot be written (" + readOnly + ") and holds no verified copy of this"
                + " library (" + copy.getFileName() + "): " + WAY_OUT + " that can be written, or make this one"
                + " writable (chmod u+w " + folder + ")");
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
        byte[] library = theUsersAlone(shared) ? readRegular(shared, Integer.MAX_VALUE - 8) : null;
        if (library == null || !sha256(library).equals(verified)) {
            throw new IOException(shared + " no longer holds the library this JVM loaded");
        }
        String readOnly = ownFolder(folder);
        if (readOnly != null) {
            throw new IOException("a second class loader of this JVM needs a copy of its own of " + shared
                    + ", but " + folder + " cannot be written (" + readOnly + "): " + WAY_OUT + " that can be written");
        }
        try {
            locked(folder, () -> {
                // A name of its own, made with O_EXCL; the library is renamed onto it.
                copy[0] = Files.createTempFile(folder, base.substring(0, dot) + "-", base.substring(dot));
                mark(copy[0]);
                copy[0].toFile().deleteOnExit();
                write(copy[0], library, verified);
            });
        } catch (AccessDeniedException e) {
            throw new IOException("a second class loader of this JVM needs a copy of its own of " + shared
                    + ", which cannot be written in " + folder + ": " + WAY_OUT + " that can be written", e);
        }
        return copy[0];
    }

    /** What the folder's lock guards. */
    private interface FolderWork {
        void run() throws IOException;
    }

    @SuppressWarnings("try") // the lock is held for the block, never read
    private static void locked(Path folder, FolderWork work) throws IOException {
        Path lockFile = folder.resolve(".lock");
        refuseUnlessRegular(lockFile);
        try (FileChannel channel = FileChannel.open(lockFile, StandardOpenOption.CREATE, StandardOpenOption.WRITE,
                LinkOption.NOFOLLOW_LINKS); FileLock lock = lockFolder(channel, folder)) {
            work.run();
        }
    }

    /** Refuses a file of that name that is a link or not a regular file: nothing is written through one. */
    private static void refuseUnlessRegular(Path file) throws IOException {
        BasicFileAttributes a;
        try {
            a = Files.readAttributes(file, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException e) {
            return;
        }
        if (!a.isRegularFile()) {
            throw new IOException(file + " is " + (a.isSymbolicLink() ? "a symbolic link" : "not a regular file")
                    + ", which vexmar never writes through: remove it (rm " + file + ")");
        }
    }

    /**
     * @return {@code folder} in the real path of its parent (made when missing), so that a link on the
     *     way to it cannot be turned elsewhere once the parent has been checked
     */
    private static Path inRealParent(Path folder) throws IOException {
        Path parent = folder.toAbsolutePath().getParent();
        try {
            Files.createDirectories(parent);
            return parent.toRealPath().resolve(folder.getFileName());
        } catch (IOException e) {
            throw new IOException("cannot create " + parent + " (" + e + "): " + WAY_OUT + " that can be written", e);
        }
    }

    /**
     * Creates the folder (only the user can use it) or checks the one there.
     *
     * @return null when the folder can be written, otherwise why not
     */
    private static String ownFolder(Path folder) throws IOException {
        Path parent = folder.getParent();
        if (!Files.exists(folder, LinkOption.NOFOLLOW_LINKS)) {
            checkParent(parent);
            try {
                Files.createDirectory(folder,
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
            } catch (UnsupportedOperationException e) {
                Files.createDirectory(folder);
            } catch (FileAlreadyExistsException e) {
                // Another JVM made it meanwhile: it is checked below as any other.
            } catch (IOException e) {
                throw new IOException("cannot create " + folder + " (" + e + "): " + WAY_OUT + " that can be written",
                        e);
            }
        } else {
            checkParent(parent);
        }
        PosixFileAttributes a;
        try {
            a = Files.readAttributes(folder, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (UnsupportedOperationException e) {
            // No POSIX permissions here (Windows): the folder is in the user's own temporary folder.
            return Files.isWritable(folder) ? null : "the file system says so";
        }
        if (a.isSymbolicLink() || !a.isDirectory()) {
            throw new IOException(folder + " is " + (a.isSymbolicLink() ? "a symbolic link" : "not a folder")
                    + ", which vexmar does not use: remove it, or " + WAY_OUT);
        }
        UserPrincipal self = currentUser(folder, a);
        if (!a.owner().equals(self)) {
            throw new IOException(folder + " belongs to " + a.owner().getName() + ", not to " + self.getName()
                    + ", who runs this JVM: " + WAY_OUT);
        }
        Set<PosixFilePermission> mode = a.permissions();
        if (mode.contains(PosixFilePermission.GROUP_WRITE) || mode.contains(PosixFilePermission.OTHERS_WRITE)) {
            throw new IOException(folder + " can be written by other users (" + PosixFilePermissions.toString(mode)
                    + "), who could swap the library or plant links in it: make it yours alone (chmod 700 " + folder
                    + "), or " + WAY_OUT);
        }
        if (!mode.contains(PosixFilePermission.OWNER_WRITE)) {
            return "its mode is " + PosixFilePermissions.toString(mode);
        }
        // As root, access(2) is refused only by a read-only file system.
        return Files.isWritable(folder) ? null : "it is on a read-only file system";
    }

    /**
     * Refuses a parent folder in which someone else could rename the folder and put one of theirs in
     * its place: it must be the user's or root's, and sticky when others can write to it.
     */
    private static void checkParent(Path parent) throws IOException {
        Map<String, Object> unix;
        try {
            unix = Files.readAttributes(parent, "unix:mode,uid");
        } catch (UnsupportedOperationException | IllegalArgumentException e) {
            return; // no POSIX owners and modes on this file system
        }
        int mode = (Integer) unix.get("mode");
        int uid = (Integer) unix.get("uid");
        UserPrincipal owner = Files.getOwner(parent);
        boolean othersWrite = (mode & 0022) != 0;
        boolean sticky = (mode & 01000) != 0;
        if (uid != 0 && !owner.equals(currentUser(parent, null))) {
            throw new IOException("the folder " + parent + " belongs to " + owner.getName()
                    + ", who could replace the extracted library in it: " + WAY_OUT);
        }
        if (othersWrite && !sticky) {
            throw new IOException("the folder " + parent + " can be written by other users and is not sticky (mode "
                    + Integer.toOctalString(mode & 07777) + "), so they could replace the folder vexmar extracts to"
                    + " in it: make it sticky (chmod +t " + parent + ") or writable by its owner alone, or " + WAY_OUT);
        }
    }

    /**
     * @return the user this JVM runs as: the owner of {@code /proc/self}, else the owner of a file
     *     made in {@code folder} when {@code attributes} say it can be written, else the user named
     *     by {@code user.name}
     */
    private static UserPrincipal currentUser(Path folder, PosixFileAttributes attributes) throws IOException {
        Path proc = Path.of("/proc/self");
        if (Files.isDirectory(proc)) {
            return Files.getOwner(proc);
        }
        if (attributes != null && attributes.permissions().contains(PosixFilePermission.OWNER_WRITE)
                && Files.isWritable(folder)) {
            Path probe = Files.createTempFile(folder, ".owner-", ".tmp");
            try {
                return Files.getOwner(probe, LinkOption.NOFOLLOW_LINKS);
            } finally {
                Files.deleteIfExists(probe);
            }
        }
        return folder.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName(System.getProperty("user.name"));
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
                        + LOCK_WAIT_MILLIS / 1000 + " s: another JVM holds it; if none runs, remove the file");
            }
            try {
                Thread.sleep(20);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new IOException("interrupted while waiting for " + folder.resolve(".lock"), e);
            }
        }
    }

    /**
     * @return whether {@code copy} is a regular file (not a link) of {@code length} bytes with this
     *     digest that only the user can change
     */
    private static boolean holds(Path copy, int length, String digest) throws IOException {
        if (!theUsersAlone(copy)) {
            return false;
        }
        byte[] bytes = readRegular(copy, length);
        return bytes != null && bytes.length == length && sha256(bytes).equals(digest);
    }

    /**
     * @return whether {@code file} belongs to the owner of its folder (the user, as checked) and no one
     *     else can write to it; a file left from a time others could write to the folder may be
     *     another user's, who could rewrite it through a descriptor kept open between the digest check
     *     and the load
     */
    private static boolean theUsersAlone(Path file) throws IOException {
        try {
            PosixFileAttributes a = Files.readAttributes(file, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            Set<PosixFilePermission> mode = a.permissions();
            return a.owner().equals(Files.getOwner(file.getParent(), LinkOption.NOFOLLOW_LINKS))
                    && !mode.contains(PosixFilePermission.GROUP_WRITE) && !mode.contains(PosixFilePermission.OTHERS_WRITE);
        } catch (UnsupportedOperationException e) {
            return true; // no POSIX owners and modes on this file system
        } catch (NoSuchFileException e) {
            return false;
        }
    }

    /**
     * @return the bytes of {@code file} when it is a regular file (a link is not followed) of at most
     *     {@code limit} bytes, otherwise null
     */
    private static byte[] readRegular(Path file, int limit) throws IOException {
        try {
            BasicFileAttributes a = Files.readAttributes(file, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            // Checked before opening: opening a fifo would wait for a writer.
            if (!a.isRegularFile() || a.size() > limit) {
                return null;
            }
            try (SeekableByteChannel channel = Files.newByteChannel(file, StandardOpenOption.READ,
                    LinkOption.NOFOLLOW_LINKS); InputStream in = Channels.newInputStream(channel)) {
                byte[] bytes = in.readNBytes(limit + 1);
                return bytes.length > limit ? null : bytes;
            }
        } catch (NoSuchFileException e) {
            return null;
        } catch (FileSystemException e) {
            // Replaced by a link between the two calls: treated as absent.
            if (Files.isSymbolicLink(file)) {
                return null;
            }
            throw e;
        }
    }

    /** Creates {@code file} new, never through a link, readable and writable by the user only. */
    private static void createNew(Path file, byte[] content) throws IOException {
        Set<OpenOption> options = Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE,
                LinkOption.NOFOLLOW_LINKS);
        SeekableByteChannel channel;
        try {
            channel = Files.newByteChannel(file, options,
                    PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
        } catch (UnsupportedOperationException e) {
            channel = Files.newByteChannel(file, options);
        }
        try (OutputStream out = Channels.newOutputStream(channel)) {
            out.write(content);
        }
    }

    /** Writes {@code library} under a name of this process's, checks it, and renames it to {@code copy}. */
    private static void write(Path copy, byte[] library, String expected) throws IOException {
        Path temporary = copy.resolveSibling("." + copy.getFileName() + "." + ProcessHandle.current().pid()
                + PART_SUFFIX);
        // The name is this process's: what is there is a leftover, or a link planted under it.
        Files.deleteIfExists(temporary);
        try {
            createNew(temporary, library);
            if (!holds(temporary, library.length, expected)) {
                throw new IOException("the extracted library " + temporary + " does not match its digest");
            }
            // rename(2) replaces the entry, a link included, never what it leads to. A JVM that has the
            // old file mapped keeps its mapping; the name now leads to the good copy.
            try {
                Files.move(temporary, copy, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            } catch (IOException e) {
                throw new IOException("cannot put the library at " + copy + " (" + e + "): remove what is there"
                        + " (rm -r " + copy + ")", e);
            }
        } finally {
            Files.deleteIfExists(temporary);
        }
    }

    private static void mark(Path copy) throws IOException {
        ProcessHandle self = ProcessHandle.current();
        Path marker = copy.resolveSibling(copy.getFileName() + "." + self.pid() + MARKER_SUFFIX);
        String start = self.info().startInstant().map(i -> Long.toString(i.toEpochMilli())).orElse("");
        // This process's name: an earlier file there (a leftover, or a planted link) is removed, not written through.
        Files.deleteIfExists(marker);
        createNew(marker, start.getBytes(StandardCharsets.US_ASCII));
        marker.toFile().deleteOnExit();
    }

    private static final Pattern MARKER = Pattern.compile("(.+)\\.([0-9]{1,18})" + Pattern.quote(MARKER_SUFFIX));
    private static final Pattern PART = Pattern.compile("\\..+" + Pattern.quote(PART_SUFFIX));

    /**
     * Deletes the markers of ended processes, then every library copy but {@code keep} that no live
     * process has marked, and extraction leftovers older than a minute.
     */
    private static void removeStale(Path folder, Path keep) throws IOException {
        String plain = System.mapLibraryName(NativeLibrary.NAME);
        String prefix = plain.substring(0, plain.indexOf(NativeLibrary.NAME)) + NativeLibrary.NAME + "-";
        String suffix = plain.substring(plain.indexOf(NativeLibrary.NAME) + NativeLibrary.NAME.length());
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
                        tryDelete(file);
                    }
                } else if (name.startsWith(prefix) && name.endsWith(suffix)) {
                    copies.add(file);
                } else if (PART.matcher(name).matches() && Files.getLastModifiedTime(file, LinkOption.NOFOLLOW_LINKS)
                        .toInstant().isBefore(Instant.now().minusSeconds(60))) {
                    // A write cut short by a JVM that died while holding the lock.
                    tryDelete(file);
                }
            }
        }
        for (Path copy : copies) {
            if (!copy.equals(keep) && !liveCopies.contains(copy.getFileName().toString())) {
                tryDelete(copy);
            }
        }
    }

    /**
     * Deletes {@code file} (a link itself, not what it leads to) where it can: one still mapped on a
     * system that refuses that (Windows), or a folder of that name, stays for a later JVM to try again
     * rather than stop this one from loading.
     */
    private static void tryDelete(Path file) {
        try {
            Files.deleteIfExists(file);
        } catch (IOException e) {
            // Left as it is; see above.
        }
    }

    /** @return whether the process that wrote {@code marker} may still be running; true when in doubt */
    private static boolean ownerAlive(Path marker, long pid) {
        Optional<ProcessHandle> process;
        try {
            process = ProcessHandle.of(pid);
        } catch (RuntimeException e) {
            return true;
        }
        if (process.isEmpty() || !process.get().isAlive()) {
            return false;
        }
        byte[] content;
        try {
            content = readRegular(marker, MARKER_MAX_BYTES);
        } catch (IOException e) {
            return true;
        }
        if (content == null) {
            return true;
        }
        String recorded = new String(content, StandardCharsets.US_ASCII).trim();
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
