package vexmar;

import java.io.File;
import java.lang.ref.WeakReference;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.function.UnaryOperator;

/**
 * Child JVM for UnloadTest: uses the library through a class loader of its own, drops the loader and
 * waits until it is collected, which unloads the library (JNI_OnUnload). The VM lets a second loader
 * load the same library file only after that, so the second round shows the unload took place.
 * Needs only the tests' jar on its class path: the library's classes must come from the loaders.
 * Arguments: the workload's mode (see UnloadWorkload), the library's jar, the tests' jar.
 */
public final class UnloadMain {
    private static final int ATTEMPTS = 100;

    private UnloadMain() {
    }

    public static void main(String[] args) throws Exception {
        String mode = args[0];
        URL[] jars = {new File(args[1]).toURI().toURL(), new File(args[2]).toURI().toURL()};
        WeakReference<ClassLoader> first = runInOwnLoader(jars, mode);
        for (int attempt = 0; first.get() != null; attempt++) {
            if (attempt == ATTEMPTS) {
                System.out.println("the first loader was not collected");
                System.exit(2);
            }
            System.gc();
            Thread.sleep(50);
        }
        System.out.println("first loader collected");
        for (int attempt = 0;; attempt++) {
            try {
                runInOwnLoader(jars, mode);
                break;
            } catch (UnsatisfiedLinkError e) {
                if (attempt == ATTEMPTS) {
                    System.out.println("the library was not unloaded: " + e);
                    System.exit(3);
                }
                System.gc();
                Thread.sleep(50);
            }
        }
        System.out.println("library loaded again");
    }

    @SuppressWarnings("unchecked")
    private static WeakReference<ClassLoader> runInOwnLoader(URL[] jars, String mode) throws Exception {
        try (URLClassLoader loader = new URLClassLoader(jars, ClassLoader.getPlatformClassLoader())) {
            UnaryOperator<String> workload = (UnaryOperator<String>) Class.forName("vexmar.UnloadWorkload", true, loader)
                    .getDeclaredConstructor().newInstance();
            System.out.println(workload.apply(mode));
            return new WeakReference<>(loader);
        }
    }
}
