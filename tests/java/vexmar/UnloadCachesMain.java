package vexmar;

import java.io.IOException;
import java.lang.ref.WeakReference;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * Child-JVM main: loads the library's jar (argument 0) through a class loader of its own, fills
 * every cache that holds a global class reference (a warning delivered to Java, a syntax copied, a
 * capture-tree node handed to Java), drops the loader and waits until the loader is collected and
 * the native library has left the process. Must be started without the library's jar on its class
 * path. Prints what it saw; exits with status 1 when the loader or the library stays.
 */
public final class UnloadCachesMain {
    private static final String LIBRARY_FILE = "libvexmar.so";

    private UnloadCachesMain() {
    }

    public static void main(String[] args) throws Exception {
        List<String> warnings = Collections.synchronizedList(new ArrayList<>());
        WeakReference<ClassLoader> loader = exercise(Path.of(args[0]).toUri().toURL(), warnings);
        for (String warning : warnings) {
            System.out.println("warning " + warning);
        }
        System.out.println("mapped " + libraryMapped());
        long deadline = System.nanoTime() + 20_000_000_000L;
        while (loader.get() != null && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(20);
        }
        if (loader.get() != null) {
            System.out.println("loader not collected");
            System.exit(1);
        }
        System.out.println("loader collected");
        // The VM unloads the library on a cleaner thread once the loader is gone.
        while (libraryMapped() && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(20);
        }
        if (libraryMapped()) {
            System.out.println("library still mapped");
            System.exit(1);
        }
        System.out.println("library unloaded");
    }

    private static boolean libraryMapped() throws IOException {
        return Files.readString(Path.of("/proc/self/maps")).contains(LIBRARY_FILE);
    }

    private static WeakReference<ClassLoader> exercise(URL jar, List<String> warnings) throws Exception {
        try (URLClassLoader loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader())) {
            Class<?> regexClass = Class.forName("vexmar.OnigRegex", true, loader);
            Class<?> listenerClass = Class.forName("vexmar.OnigRegex$WarningListener", true, loader);
            Class<?> syntaxClass = Class.forName("vexmar.OnigSyntaxType", true, loader);
            Class<?> regionClass = Class.forName("vexmar.OnigRegion", true, loader);
            if (regexClass.getClassLoader() != loader) {
                throw new IllegalStateException("the library's classes must come from this main's loader");
            }
            Object listener = Proxy.newProxyInstance(loader, new Class<?>[] {listenerClass}, (proxy, method, a) -> {
                if (!method.getName().equals("warning")) {
                    throw new UnsupportedOperationException(method.getName());
                }
                warnings.add(a[1] + " " + a[0]);
                return null;
            });
            regexClass.getMethod("setWarningListener", listenerClass).invoke(null, listener);

            Method compile = regexClass.getMethod("compile", String.class);
            Method compileWith = regexClass.getMethod("compile", String.class, int.class, syntaxClass);
            Method close = regexClass.getMethod("close");
            close.invoke(compile.invoke(null, "a]"));

            Object syntax = syntaxClass.getMethod("copy").invoke(syntaxClass.getField("RUBY").get(null));
            int op2 = (int) syntaxClass.getMethod("onig_get_syntax_op2").invoke(syntax);
            syntaxClass.getMethod("onig_set_syntax_op2", int.class).invoke(syntax, op2 | 0x400);
            Object regex = compileWith.invoke(null, "(?@a)+", 0, syntax);
            Object region = regionClass.getConstructor().newInstance();
            Object start = regexClass.getMethod("onig_search", String.class, int.class, int.class, int.class,
                    regionClass, int.class).invoke(regex, "aaa", 3, 0, 3, region, 0);
            Object node = regionClass.getMethod("getNode").invoke(region);
            System.out.println("search " + start);
            System.out.println("node " + node);
            regionClass.getMethod("close").invoke(region);
            close.invoke(regex);
            syntaxClass.getMethod("close").invoke(syntax);
            return new WeakReference<>(loader);
        }
    }
}
