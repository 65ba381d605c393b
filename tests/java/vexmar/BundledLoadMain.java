package vexmar;

import java.io.File;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.TreeSet;

/**
 * Child JVM for BundledLibraryTest: loads the library from the bundled resources on its class path,
 * uses it once and prints its pid and each extracted copy mapped into the process. With {@code two-loaders} it
 * also loads the package again in a class loader of its own while the first still has the library.
 */
public final class BundledLoadMain {
    private BundledLoadMain() {
    }

    public static void main(String[] args) throws Exception {
        System.out.println("pid " + ProcessHandle.current().pid());
        try (OnigRegex regex = OnigRegex.compile("a+")) {
            System.out.println("count " + regex.count("aa ba"));
        }
        if (args.length > 0 && args[0].equals("two-loaders")) {
            List<URL> urls = new ArrayList<>();
            for (String entry : System.getProperty("java.class.path").split(File.pathSeparator)) {
                urls.add(Path.of(entry).toUri().toURL());
            }
            try (URLClassLoader loader = new URLClassLoader(urls.toArray(new URL[0]), ClassLoader.getPlatformClassLoader())) {
                Class<?> regexClass = Class.forName(OnigRegex.class.getName(), true, loader);
                Object regex = regexClass.getMethod("compile", String.class).invoke(null, "b+");
                Method count = regexClass.getMethod("count", String.class);
                System.out.println("second loader count " + count.invoke(regex, "bb ab b"));
                regexClass.getMethod("close").invoke(regex);
            }
        }
        String copy = "(lib)?vexmar-" + java.util.regex.Pattern.quote(BundledLibrary.VERSION) + "-[0-9a-f]{16}.*";
        TreeSet<String> loaded = new TreeSet<>();
        for (String line : Files.readAllLines(Path.of("/proc/self/maps"))) {
            int slash = line.indexOf('/');
            if (slash >= 0 && Path.of(line.substring(slash)).getFileName().toString().matches(copy)) {
                loaded.add(line.substring(slash));
            }
        }
        for (String file : loaded) {
            System.out.println("loaded " + file);
        }
    }
}
