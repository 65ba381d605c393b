package vexmar.tools;

import java.io.File;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.Enumeration;
import java.util.TreeSet;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/** Prints the JNI symbol name of every native method declared by the classes of a jar. */
public final class ListNatives {
    private ListNatives() {
    }

    public static void main(String[] args) throws Exception {
        File jar = new File(args[0]);
        TreeSet<String> symbols = new TreeSet<>();
        try (JarFile file = new JarFile(jar);
                URLClassLoader loader = new URLClassLoader(new URL[] {jar.toURI().toURL()}, null)) {
            for (Enumeration<JarEntry> entries = file.entries(); entries.hasMoreElements();) {
                String name = entries.nextElement().getName();
                // module-info.class describes the module and declares no class.
                if (!name.endsWith(".class") || name.endsWith("module-info.class")) {
                    continue;
                }
                String className = name.substring(0, name.length() - 6).replace('/', '.');
                Class<?> cls = Class.forName(className, false, loader);
                for (Method method : cls.getDeclaredMethods()) {
                    if (Modifier.isNative(method.getModifiers())) {
                        symbols.add("Java_" + mangle(cls.getName().replace('.', '/')) + "_" + mangle(method.getName()));
                    }
                }
            }
        }
        symbols.forEach(System.out::println);
    }

    /** The JNI short-name mangling of a class or method name. */
    static String mangle(String name) {
        StringBuilder sb = new StringBuilder();
        for (char c : name.toCharArray()) {
            if (c == '/') {
                sb.append('_');
            } else if (c == '_') {
                sb.append("_1");
            } else if (c == ';') {
                sb.append("_2");
            } else if (c == '[') {
                sb.append("_3");
            } else if (c < 128 && Character.isLetterOrDigit(c)) {
                sb.append(c);
            } else {
                sb.append(String.format("_0%04x", (int) c));
            }
        }
        return sb.toString();
    }
}
