import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Run as a single-file program with only the bundle jar on the class path: uses the library and
 * prints the file it was loaded from, which must be the copy the loader extracted from the jar.
 */
public class BundleSmoke {
    public static void main(String[] args) throws Exception {
        if (System.getProperty("vexmar.library.path") != null) {
            throw new AssertionError("vexmar.library.path is set; the bundle would not be used");
        }
        try (vexmar.OnigRegex regex = vexmar.OnigRegex.compile("b+")) {
            int at = regex.search("aabbb");
            if (at != 2) {
                throw new AssertionError("search(\"aabbb\") for b+ gave " + at);
            }
        }
        String loaded = null;
        // The loader names its extracted copy libvexmar-<version>-<digest>.so.
        for (String line : Files.readAllLines(Path.of("/proc/self/maps"))) {
            int slash = line.indexOf('/');
            if (slash >= 0 && Path.of(line.substring(slash)).getFileName().toString().matches("libvexmar(-.+)?\\.so")) {
                loaded = line.substring(slash);
            }
        }
        if (loaded == null) {
            throw new AssertionError("no " + System.mapLibraryName("vexmar") + " is mapped");
        }
        System.out.println("engine " + vexmar.OnigRegex.onig_version() + " from " + loaded);
    }
}
