package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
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
 * their cause (a noexec folder, a missing libonig).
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
            new ProcessBuilder("umount", mount.toString()).inheritIO().start().waitFor();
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
}
