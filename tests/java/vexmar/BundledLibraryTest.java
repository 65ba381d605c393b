package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.time.Duration;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The bundled library as a jar user gets it, in fresh JVMs with no library path: extracted into
 * vexmar.tmpdir under a name with the version and digest, reused when its digest checks, replaced
 * when it does not, copies of ended JVMs removed while a live JVM's are kept, and failures that name
 * their cause (a noexec folder, a missing libonig). The extraction folder's rules (whose it is, who
 * else can write to it and to its parent, links planted in it, read-only folders) are tested on
 * BundledLibrary.extractTo in this JVM, and on real read-only and noexec mounts in fresh JVMs where
 * this runs as root. As root, permission bits do not stop writes, so a read-only folder is one
 * whose mode lacks u+w (which the loader honours as its owner's wish) or a read-only mount.
 */
class BundledLibraryTest {
    @TempDir
    Path work;

    private Path resources;
    private String digest;

    /** A class-path folder holding the tested library where the jar would have it, with its digest. */
    @BeforeEach
    void bundle() throws Exception {
        Path library = Path.of(ChildJvm.property("vexmar.library.path")).toAbsolutePath();
        byte[] bytes = Files.readAllBytes(library);
        digest = BundledLibrary.sha256(bytes);
        resources = work.resolve("resources");
        Path folder = resources.resolve(NativeLibrary.RESOURCE_ROOT + NativeLibrary.platform());
        Files.createDirectories(folder);
        Files.write(folder.resolve(System.mapLibraryName("vexmar")), bytes);
        Files.writeString(folder.resolve(System.mapLibraryName("vexmar") + ".sha256"),
                digest + "  " + System.mapLibraryName("vexmar") + "\n");
    }

    /**
     * Runs BundledLoadMain with {@code args}, the resources on the class path, no library path, and
     * vexmar.tmpdir = {@code tmpdir}.
     */
    private ChildJvm load(Path tmpdir, String... args) throws Exception {
        List<String> jvmOptions = List.of("-Dvexmar.library.path=", "-Djava.library.path=" + work.resolve("no-library"),
                "-Dvexmar.tmpdir=" + tmpdir);
        String classPath = ChildJvm.property("vexmar.jar") + File.pathSeparator + resources + File.pathSeparator
                + ChildJvm.property("vexmar.tests.jar");
        return ChildJvm.run(jvmOptions, classPath, BundledLoadMain.class.getName(), List.of(args), 60);
    }

    private Path copy(Path tmpdir) {
        return folder(tmpdir).resolve(BundledLibrary.copyName(digest));
    }

    private static Path folder(Path tmpdir) {
        return tmpdir.resolve("vexmar-" + System.getProperty("user.name").replaceAll("[^A-Za-z0-9._-]", "_"));
    }

    private static Path loaded(ChildJvm child) {
        child.assertSucceeded();
        assertEquals(List.of("2"), child.linesStartingWith("count "), child::toString);
        List<String> loaded = child.linesStartingWith("loaded ");
        assertEquals(1, loaded.size(), child::toString);
        return Path.of(loaded.get(0));
    }

    private static Object identity(Path file) throws Exception {
        BasicFileAttributes a = Files.readAttributes(file, BasicFileAttributes.class);
        return List.of(String.valueOf(a.fileKey()), a.lastModifiedTime());
    }

    @Test
    void extractsIntoVexmarTmpdirOnceAndReusesTheVerifiedCopy() throws Exception {
        Path tmpdir = work.resolve("tmp");
        Path first = loaded(load(tmpdir));
        assertEquals(copy(tmpdir), first);
        assertTrue(first.getFileName().toString().contains("-" + BundledLibrary.VERSION + "-" + digest.substring(0, 16)),
                first::toString);
        Object before = identity(first);

        Path second = loaded(load(tmpdir));
        assertEquals(first, second);
        assertEquals(before, identity(second), "the second JVM wrote the copy again instead of reusing it");
        try (Stream<Path> files = Files.list(folder(tmpdir))) {
            List<String> markers = files.map(p -> p.getFileName().toString()).filter(n -> n.endsWith(".inuse"))
                    .collect(Collectors.toList());
            assertEquals(List.of(), markers, "the ended JVMs left their markers");
        }
    }

    @Test
    void aSecondClassLoaderOfTheSameJvmLoadsACopyOfItsOwn() throws Exception {
        Path tmpdir = work.resolve("tmp");
        ChildJvm child = load(tmpdir, "two-loaders").assertSucceeded();
        assertEquals(List.of("3"), child.linesStartingWith("second loader count "), child::toString);
        List<String> loaded = child.linesStartingWith("loaded ");
        assertEquals(2, loaded.size(), child::toString);
        assertTrue(loaded.contains(copy(tmpdir).toString()), child::toString);
        try (Stream<Path> files = Files.list(folder(tmpdir))) {
            assertEquals(List.of(copy(tmpdir).getFileName().toString()),
                    files.map(p -> p.getFileName().toString()).filter(n -> n.endsWith(".so")).collect(Collectors.toList()),
                    "the private copy outlived its JVM");
        }
    }

    @Test
    void replacesAnEarlierCopyThatFailsItsDigest() throws Exception {
        Path tmpdir = work.resolve("tmp");
        Path copy = loaded(load(tmpdir));
        Map<String, byte[]> damage = new TreeMap<>();
        byte[] flipped = Files.readAllBytes(copy);
        flipped[flipped.length / 2] ^= 1;
        damage.put("one bit flipped", flipped);
        damage.put("empty", new byte[0]);
        damage.put("not a library", "#!/bin/sh\n".getBytes(StandardCharsets.US_ASCII));
        for (Map.Entry<String, byte[]> e : damage.entrySet()) {
            Files.write(copy, e.getValue());
            assertEquals(copy, loaded(load(tmpdir)), e.getKey());
            assertEquals(digest, BundledLibrary.sha256(Files.readAllBytes(copy)), e.getKey());
        }
    }

    @Test
    void removesCopiesOfEndedJvmsAndKeepsThoseOfLiveOnes() throws Exception {
        Path tmpdir = work.resolve("tmp");
        Path folder = Files.createDirectories(folder(tmpdir));
        Process ended = new ProcessBuilder("true").start();
        ended.waitFor();
        ProcessHandle self = ProcessHandle.current();
        long selfStart = self.info().startInstant().orElseThrow().toEpochMilli();
        // copy name -> {pid of its marker (or none), start time written in it, whether it must stay}
        Object[][] cases = {
            {"ended", ended.pid(), selfStart, false},
            {"live", self.pid(), selfStart, true},
            {"live, start time not recorded", self.pid(), null, true},
            {"pid reused by another process", self.pid(), selfStart - 3_600_000, false},
            {"no marker", null, null, false},
        };
        Map<Path, Boolean> expected = new TreeMap<>();
        for (int i = 0; i < cases.length; i++) {
            Path stale = folder.resolve(System.mapLibraryName("vexmar-0.0." + i + "-" + "0123456789abcdef"));
            Files.write(stale, new byte[] {1, 2, 3});
            expected.put(stale, (Boolean) cases[i][3]);
            if (cases[i][1] != null) {
                Path marker = folder.resolve(stale.getFileName() + "." + cases[i][1] + ".inuse");
                Files.writeString(marker, cases[i][2] == null ? "" : cases[i][2].toString());
                expected.put(marker, (Boolean) cases[i][3]);
            }
        }
        Path unrelated = Files.writeString(folder.resolve("notes.txt"), "kept");
        expected.put(unrelated, true);

        assertEquals(copy(tmpdir), loaded(load(tmpdir)));
        for (int i = 0; i < cases.length; i++) {
            String name = System.mapLibraryName("vexmar-0.0." + i + "-" + "0123456789abcdef");
            for (Map.Entry<Path, Boolean> e : expected.entrySet()) {
                if (e.getKey().getFileName().toString().startsWith(name)) {
                    assertEquals(e.getValue(), Files.exists(e.getKey()), cases[i][0] + ": " + e.getKey());
                }
            }
        }
        assertTrue(Files.exists(unrelated));
    }

    @Test
    void linksPlantedUnderTheNextJvmsMarkerAreNeitherFollowedNorWrittenThrough() throws Exception {
        Path last = Path.of("/proc/sys/kernel/ns_last_pid");
        assumeTrue(Files.isReadable(last), "no /proc/sys/kernel/ns_last_pid to tell the next pids");
        Path tmpdir = work.resolve("tmp");
        Path folder = Files.createDirectories(folder(tmpdir));
        Path victim = Files.writeString(work.resolve("victim"), "the user's own file");
        // As an attacker would, while others could write to the folder: a link for each pid to come.
        int planted = 20_000;
        long next = Long.parseLong(Files.readString(last).trim()) + 1;
        String prefix = copy(tmpdir).getFileName() + ".";
        for (long pid = next; pid < next + planted; pid++) {
            Files.createSymbolicLink(folder.resolve(prefix + pid + ".inuse"), victim);
        }
        chmod("775", folder);
        ChildJvm refused = load(tmpdir);
        assertNotEquals(0, refused.exitCode, refused::toString);
        String output = String.join("\n", refused.lines);
        assertTrue(output.contains(folder + " can be written by other users (rwxrwxr-x)"), output);
        assertTrue(output.contains("chmod 700 " + folder), output);

        chmod("700", folder);
        ChildJvm child = load(tmpdir);
        long pid = Long.parseLong(child.linesStartingWith("pid ").get(0));
        assertEquals(copy(tmpdir), loaded(child));
        assertEquals("the user's own file", Files.readString(victim));
        assumeTrue(pid >= next && pid < next + planted, "the child's pid " + pid + " was not among those planted");
        assertFalse(Files.exists(folder.resolve(prefix + pid + ".inuse"), LinkOption.NOFOLLOW_LINKS),
                "the child's marker outlived it");
    }

    @Test
    void aNoexecFolderIsNamedWithTheWayOut() throws Exception {
        assumeTrue(new File("/proc/self/mountinfo").exists(), "not Linux");
        Path mount = Files.createDirectories(work.resolve("noexec"));
        Process mounting = new ProcessBuilder("mount", "-t", "tmpfs", "-o", "noexec,size=64m", "tmpfs", mount.toString())
                .redirectErrorStream(true).start();
        String why = new String(mounting.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assumeTrue(mounting.waitFor() == 0, "cannot mount a noexec tmpfs here (needs root): " + why);
        try {
            ChildJvm child = load(mount);
            assertNotEquals(0, child.exitCode, child::toString);
            String output = String.join("\n", child.lines);
            assertTrue(output.contains(folder(mount) + " may be mounted noexec"), output);
            assertTrue(output.contains("set -Dvexmar.tmpdir"), output);
        } finally {
            unmount(mount);
        }
    }

    /** Unmounts {@code at}, lazily when a process still has a file open there. */
    private static void unmount(Path at) throws Exception {
        if (new ProcessBuilder("umount", at.toString()).inheritIO().start().waitFor() != 0) {
            new ProcessBuilder("umount", "-l", at.toString()).inheritIO().start().waitFor();
        }
    }

    @Test
    void aMissingSystemOnigurumaNamesThePackageAndTheJar() throws Exception {
        Path library = Path.of(ChildJvm.property("vexmar.library.path"));
        byte[] bytes = Files.readAllBytes(library);
        byte[] needed = "libonig.so.5\0".getBytes(StandardCharsets.US_ASCII);
        // Renaming the needed library in the string table gives the loader a libonig it cannot find.
        int replaced = 0;
        for (int i = 0; i + needed.length <= bytes.length; i++) {
            int j = 0;
            while (j < needed.length && bytes[i + j] == needed[j]) {
                j++;
            }
            if (j == needed.length) {
                bytes[i + needed.length - 2] = '0';
                replaced++;
            }
        }
        assumeTrue(replaced > 0, "this build links Oniguruma in");
        Path patched = Files.write(work.resolve(System.mapLibraryName("vexmar")), bytes);
        ChildJvm child = ChildJvm.run(List.of("-Dvexmar.library.path=" + patched), ChildJvm.libraryClassPath(),
                LibraryPathMain.class.getName(), List.of(), 60);
        assertNotEquals(0, child.exitCode, child::toString);
        String output = String.join("\n", child.lines);
        assertTrue(output.contains("libonig.so.0"), output);
        assertTrue(output.contains("apt-get install libonig5"), output);
        assertTrue(output.contains("dev.vexmar:vexmar"), output);
        assertFalse(output.contains("noexec"), output);
    }
    // ---- The folder's rules, on extractTo in this JVM ----

    private byte[] library() throws Exception {
        return Files.readAllBytes(Path.of(ChildJvm.property("vexmar.library.path")));
    }

    /** @return the folder's entries, each with its kind and (for regular files) its digest */
    private static Map<String, String> listing(Path folder) throws Exception {
        Map<String, String> entries = new TreeMap<>();
        try (Stream<Path> files = Files.list(folder)) {
            for (Path file : (Iterable<Path>) files::iterator) {
                BasicFileAttributes a = Files.readAttributes(file, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
                entries.put(file.getFileName().toString(), a.isSymbolicLink() ? "link to " + Files.readSymbolicLink(file)
                        : a.isRegularFile() ? BundledLibrary.sha256(Files.readAllBytes(file)) : "other");
            }
        }
        return entries;
    }

    private static void chmod(String mode, Path file) throws Exception {
        Process p = new ProcessBuilder("chmod", mode, file.toString()).inheritIO().start();
        assertEquals(0, p.waitFor(), "chmod " + mode + " " + file);
    }

    private static boolean root() {
        return "root".equals(System.getProperty("user.name"));
    }

    private Path extractTo(Path folder) throws Exception {
        byte[] bytes = library();
        return assertTimeoutPreemptively(Duration.ofSeconds(20), () -> BundledLibrary.extractTo(folder, bytes, digest));
    }

    private String refusal(Path folder) throws Exception {
        byte[] bytes = library();
        return assertThrows(IOException.class, () -> assertTimeoutPreemptively(Duration.ofSeconds(20),
                () -> BundledLibrary.extractTo(folder, bytes, digest))).getMessage();
    }

    @Test
    void nothingIsWrittenThroughALinkOrFifoPlantedInTheFolder() throws Exception {
        long pid = ProcessHandle.current().pid();
        long parentPid = ProcessHandle.current().parent().orElseThrow().pid();
        Process ended = new ProcessBuilder("true").start();
        ended.waitFor();
        String copy = BundledLibrary.copyName(digest);
        // planted name -> what is there ("link" to a file of the user's, "dangling" link, "fifo", a
        // "folder" with a file in it, which cannot be deleted as a stale marker is)
        String[][] cases = {
            {copy + "." + pid + ".inuse", "link"},
            {copy + "." + pid + ".inuse", "dangling"},
            {copy, "link"},
            {copy, "dangling"},
            {copy, "fifo"},
            {"." + copy + "." + pid + ".part", "link"},
            {"." + copy + "." + pid + ".part", "dangling"},
            {copy + "." + parentPid + ".inuse", "link"},
            {copy + "." + parentPid + ".inuse", "fifo"},
            {"libvexmar-0.0.1-0123456789abcdef.so." + parentPid + ".inuse", "fifo"},
            {"libvexmar-0.0.1-0123456789abcdef.so." + ended.pid() + ".inuse", "folder"},
        };
        int n = 0;
        for (String[] c : cases) {
            String what = c[1] + " as " + c[0];
            Path folder = Files.createDirectories(work.resolve("planted-" + n++).resolve("vexmar-user"));
            Path victim = work.resolve("victim-" + n);
            if (c[1].equals("link")) {
                Files.writeString(victim, "the user's own file");
            }
            Path planted = folder.resolve(c[0]);
            if (c[1].equals("fifo")) {
                Process p = new ProcessBuilder("mkfifo", planted.toString()).inheritIO().start();
                assertEquals(0, p.waitFor(), what);
            } else if (c[1].equals("folder")) {
                Files.writeString(Files.createDirectory(planted).resolve("a file"), "x");
            } else {
                Files.createSymbolicLink(planted, victim);
            }
            assertEquals(folder.resolve(copy), extractTo(folder), what);
            if (c[1].equals("link")) {
                assertEquals("the user's own file", Files.readString(victim), what);
            } else {
                assertFalse(Files.exists(victim, LinkOption.NOFOLLOW_LINKS), what + ": the link was followed");
            }
            Map<String, String> after = listing(folder);
            assertEquals(digest, after.get(copy), what + ": " + after);
            assertTrue(Files.isRegularFile(folder.resolve(copy + "." + pid + ".inuse"), LinkOption.NOFOLLOW_LINKS),
                    what + ": " + after);
            assertFalse(after.containsKey("." + copy + "." + pid + ".part"), what + ": " + after);
        }

        // The lock is opened, not made new, in each JVM: one planted there is refused and named.
        Path folder = Files.createDirectories(work.resolve("planted-lock").resolve("vexmar-user"));
        Path victim = Files.writeString(work.resolve("victim-lock"), "the user's own file");
        Files.createSymbolicLink(folder.resolve(".lock"), victim);
        String message = refusal(folder);
        assertTrue(message.contains(folder.resolve(".lock") + " is a symbolic link"), message);
        assertTrue(message.contains("remove it (rm " + folder.resolve(".lock") + ")"), message);
        assertEquals("the user's own file", Files.readString(victim));
        assertEquals(List.of(".lock"), List.copyOf(listing(folder).keySet()));

        // A copy with the right bytes that someone else could rewrite (theirs, or writable by others) is
        // replaced by one of the user's, and refused in a folder that cannot be written.
        String[] owners = root() ? new String[] {"nobody", "666", "620"} : new String[] {"666", "620"};
        for (String owner : owners) {
            Path folder2 = Files.createDirectories(work.resolve("untrusted-" + owner).resolve("vexmar-user"));
            Path planted = Files.write(folder2.resolve(copy), library());
            if (owner.equals("nobody")) {
                Files.setOwner(planted, planted.getFileSystem().getUserPrincipalLookupService()
                        .lookupPrincipalByName("nobody"));
            } else {
                chmod(owner, planted);
            }
            Object was = identity(planted);
            chmod("500", folder2);
            try {
                assertTrue(refusal(folder2).contains("holds no verified copy"), owner);
            } finally {
                chmod("700", folder2);
            }
            assertEquals(was, identity(planted), owner);
            assertEquals(planted, extractTo(folder2), owner);
            assertNotEquals(was, identity(planted), owner + ": the copy someone else could rewrite was loaded");
            assertEquals(Files.getOwner(folder2), Files.getOwner(planted), owner);
            assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(planted)), owner);
        }

        // A folder under the copy's name cannot be renamed over: named, with the command that removes it.
        Path blocked = Files.createDirectories(work.resolve("planted-folder").resolve("vexmar-user"));
        Files.writeString(Files.createDirectory(blocked.resolve(copy)).resolve("a file"), "x");
        message = refusal(blocked);
        assertTrue(message.contains("remove what is there (rm -r " + blocked.resolve(copy) + ")"), message);
    }

    @Test
    void aFolderOthersCanWriteToOrThatIsNotTheUsersIsRefusedWithTheWayOut() throws Exception {
        // mode or owner of the folder, of its parent -> what the refusal must say (null: accepted)
        String[][] cases = {
            {"folder 700", null},
            {"folder 770", "chmod 700"},
            {"folder 720", "chmod 700"},
            {"folder 702", "chmod 700"},
            {"folder 777", "chmod 700"},
            {"folder owner nobody", "belongs to nobody"},
            {"folder link", "is a symbolic link"},
            {"parent 777", "chmod +t"},
            {"parent 1777", null},
            {"parent 775", "chmod +t"},
            {"parent owner nobody", "belongs to nobody"},
            {"parent 1777 owner nobody", "belongs to nobody"},
        };
        int n = 0;
        for (String[] c : cases) {
            if (c[0].contains("nobody") && !root()) {
                continue; // only root can give a folder away
            }
            Path parent = Files.createDirectories(work.resolve("case-" + n++));
            Path folder = parent.resolve("vexmar-user");
            String[] how = c[0].split(" ");
            Path target = how[0].equals("folder") ? folder : parent;
            if (how[0].equals("folder")) {
                if (how[1].equals("link")) {
                    Files.createSymbolicLink(folder, Files.createDirectories(work.resolve("elsewhere-" + n)));
                } else {
                    Files.createDirectory(folder);
                }
            }
            if (how[1].matches("[0-9]+")) {
                chmod(how[1], target);
            }
            if (c[0].endsWith("owner nobody")) {
                UserPrincipal nobody = target.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
                Files.setOwner(target, nobody);
            }
            if (c[1] == null) {
                assertEquals(folder.resolve(BundledLibrary.copyName(digest)), extractTo(folder), c[0]);
                continue;
            }
            String message = refusal(folder);
            assertTrue(message.contains(c[1]), c[0] + ": " + message);
            assertTrue(message.contains("set -Dvexmar.tmpdir to a folder of your own"), c[0] + ": " + message);
            if (Files.isDirectory(folder)) {
                assertEquals(Map.of(), listing(folder), c[0] + ": the refused folder was written to");
            }
        }

        // A parent reached through a link is checked, and used, where the link leads.
        Path real = Files.createDirectories(work.resolve("real-parent"));
        Path link = Files.createSymbolicLink(work.resolve("linked-parent"), real);
        assertEquals(real.resolve("vexmar-user").resolve(BundledLibrary.copyName(digest)),
                extractTo(link.resolve("vexmar-user")));
        chmod("777", real);
        assertTrue(refusal(link.resolve("vexmar-user")).contains("the folder " + real + " can be written by other users"));
    }

    @Test
    void aFolderWithoutWriteModeIsOnlyReadAndItsVerifiedCopyLoaded() throws Exception {
        Path good = Files.createDirectories(work.resolve("good").resolve("vexmar-user"));
        Path copy = extractTo(good);
        Files.delete(good.resolve(copy.getFileName() + "." + ProcessHandle.current().pid() + ".inuse"));
        Map<String, String> before = listing(good);
        Path bad = Files.createDirectories(work.resolve("bad").resolve("vexmar-user"));
        byte[] flipped = library();
        flipped[flipped.length / 2] ^= 1;
        Files.write(bad.resolve(copy.getFileName()), flipped);
        Path empty = Files.createDirectories(work.resolve("empty").resolve("vexmar-user"));
        for (Path folder : List.of(good, bad, empty)) {
            chmod("500", folder);
        }
        try {
            assertEquals(copy, extractTo(good));
            assertEquals(before, listing(good), "a read-only folder was written to");
            for (Path folder : List.of(bad, empty)) {
                Map<String, String> was = listing(folder);
                String message = refusal(folder);
                assertTrue(message.contains(folder + " cannot be written (its mode is r-x------) and holds no verified"
                        + " copy"), message);
                assertTrue(message.contains("set -Dvexmar.tmpdir to a folder of your own that can be written"), message);
                assertTrue(message.contains("chmod u+w " + folder), message);
                assertEquals(was, listing(folder));
            }
        } finally {
            for (Path folder : List.of(good, bad, empty)) {
                chmod("700", folder);
            }
        }
    }

    @Test
    void aReadOnlyMountIsOnlyReadAndSaysWhatToDoWhenItHoldsNoCopy() throws Exception {
        assumeTrue(new File("/proc/self/mountinfo").exists(), "not Linux");
        Path mount = Files.createDirectories(work.resolve("ro"));
        Path bare = Files.createDirectories(work.resolve("ro-empty"));
        assumeTrue(mount(mount, "size=64m") && mount(bare, "ro,size=1m"), "cannot mount a tmpfs here (needs root)");
        try {
            assertEquals(copy(mount), loaded(load(mount)));
            Process remount = new ProcessBuilder("mount", "-o", "remount,ro", mount.toString()).inheritIO().start();
            assertEquals(0, remount.waitFor());
            assertEquals(copy(mount), loaded(load(mount)), "the verified copy on a read-only mount was not loaded");

            ChildJvm child = load(bare);
            assertNotEquals(0, child.exitCode, child::toString);
            String output = String.join("\n", child.lines);
            assertTrue(output.contains("cannot create " + folder(bare)), output);
            assertTrue(output.contains("set -Dvexmar.tmpdir to a folder of your own that can be written"), output);
        } finally {
            unmount(mount);
            unmount(bare);
        }
    }

    private static boolean mount(Path at, String options) throws Exception {
        Process p = new ProcessBuilder("mount", "-t", "tmpfs", "-o", options, "tmpfs", at.toString())
                .redirectErrorStream(true).start();
        p.getInputStream().readAllBytes();
        return p.waitFor() == 0;
    }

    @Test
    void relocatedClassesAreRefusedNamingTheExclusion() {
        NativeLibrary.refuseRelocation("vexmar");
        String message = assertThrows(UnsatisfiedLinkError.class, () -> NativeLibrary.refuseRelocation("shaded.vexmar"))
                .getMessage();
        assertTrue(message.contains("relocated to shaded.vexmar"), message);
        assertTrue(message.contains("<excludes><exclude>vexmar.**</exclude></excludes>"), message);
    }
}
