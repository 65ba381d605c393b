package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;

/**
 * The jar folder the loader picks for each platform's os.name and os.arch (the values the JDKs of
 * those platforms report), and how it tells a musl Linux from a glibc one by the process's mappings.
 */
class NativePlatformTest {
    @Test
    void eachPlatformsPropertiesNameItsFolder() {
        // os.name, os.arch, runs on musl -> folder
        Object[][] cases = {
            {"Linux", "amd64", false, "linux-x86_64"},
            {"Linux", "x86_64", false, "linux-x86_64"},
            {"Linux", "i386", false, "linux-x86"},
            {"Linux", "i686", false, "linux-x86"},
            {"Linux", "aarch64", false, "linux-aarch64"},
            {"Linux", "s390x", false, "linux-s390x"},
            {"Linux", "ppc", false, "linux-ppc"},
            {"Linux", "powerpc", false, "linux-ppc"},
            {"Linux", "amd64", true, "linux-musl-x86_64"},
            {"Linux", "aarch64", true, "linux-musl-aarch64"},
            {"Mac OS X", "aarch64", false, "macos-aarch64"},
            {"Mac OS X", "x86_64", false, "macos-x86_64"},
            {"Mac OS X", "aarch64", true, "macos-aarch64"},
            {"Windows 11", "amd64", false, "windows-x86_64"},
            {"Windows Server 2022", "x86", false, "windows-x86"},
            {"Windows 11", "aarch64", false, "windows-aarch64"},
            {"FreeBSD", "amd64", false, "freebsd-x86_64"},
            {"SunOS", "sparcv9", false, "sunos-sparcv9"},
        };
        for (Object[] c : cases) {
            assertEquals(c[3], NativeLibrary.platform((String) c[0], (String) c[1], (Boolean) c[2]),
                    c[0] + " " + c[1] + (Boolean.TRUE.equals(c[2]) ? " musl" : ""));
        }
    }

    @Test
    void theCLibraryIsReadFromTheMappings() throws Exception {
        String jvm = "7f1c2a000000-7f1c2a200000 r-xp 00000000 08:01 131 /usr/lib/jvm/java-17/lib/server/libjvm.so\n";
        // mappings -> runs on musl (null: cannot tell)
        Object[][] cases = {
            // Alpine: musl's loader is its C library too.
            {jvm + "7f1c2b000000-7f1c2b014000 r--p 00000000 08:01 77 /lib/ld-musl-x86_64.so.1\n", true},
            {jvm + "7f1c2b000000-7f1c2b014000 r--p 00000000 08:01 77 /lib/libc.musl-aarch64.so.1\n", true},
            // glibc, with musl installed beside it but not mapped.
            {jvm + "7f1c2b000000-7f1c2b028000 r--p 00000000 08:01 90 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
                    + "7f1c2c000000-7f1c2c001000 r--p 00000000 08:01 91 /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2\n",
                false},
            {"00400000-00401000 r-xp 00000000 08:01 5 /lib/libc-2.17.so\n", false},
            {jvm + "7ffd1e5f0000-7ffd1e611000 rw-p 00000000 00:00 0 [stack]\n", null},
            {"", null},
        };
        for (Object[] c : cases) {
            assertEquals(c[1], NativeLibrary.muslFromMaps((String) c[0]), (String) c[0]);
        }
        // This process: its mappings tell which C library it has, and the loader goes by them.
        String maps = new String(Files.readAllBytes(Path.of("/proc/self/maps")), StandardCharsets.ISO_8859_1);
        Boolean musl = NativeLibrary.muslFromMaps(maps);
        assertNotNull(musl, maps);
        assertEquals(NativeLibrary.platform(System.getProperty("os.name"), System.getProperty("os.arch"), musl),
                NativeLibrary.platform());
    }
}
