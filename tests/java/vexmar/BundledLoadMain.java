package vexmar;

import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Child JVM for BundledLibraryTest: loads the library from the bundled resources on its class path,
 * uses it once and prints the file it was loaded from.
 */
public final class BundledLoadMain {
    private BundledLoadMain() {
    }

    public static void main(String[] args) throws Exception {
        try (OnigRegex regex = OnigRegex.compile("a+")) {
            System.out.println("count " + regex.count("aa ba"));
        }
        String copy = "(lib)?vexmar-" + java.util.regex.Pattern.quote(BundledLibrary.VERSION) + "-[0-9a-f]{16}.*";
        for (String line : Files.readAllLines(Path.of("/proc/self/maps"))) {
            int slash = line.indexOf('/');
            if (slash >= 0 && Path.of(line.substring(slash)).getFileName().toString().matches(copy)) {
                System.out.println("loaded " + line.substring(slash));
                return;
            }
        }
        System.out.println("loaded nothing extracted");
    }
}
