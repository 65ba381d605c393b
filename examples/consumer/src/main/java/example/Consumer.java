package example;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import vexmar.OnigMatch;
import vexmar.OnigRegex;

/**
 * Searches with vexmar taken from its Maven artifact and checks the answers; exits non-zero when one
 * is wrong or when the library did not come from the jar. With {@code --module}, also requires
 * vexmar to have been loaded as the named module {@code vexmar} (run from the module path).
 */
public final class Consumer {
    private Consumer() {
    }

    public static void main(String[] args) throws Exception {
        boolean module = args.length > 0 && args[0].equals("--module");
        List<String> wrong = new ArrayList<>();
        String text = "write to ann@example.org or bob@example.net";
        List<String> found = new ArrayList<>();
        try (OnigRegex regex = OnigRegex.compile("(?<user>\\w+)@(?<host>[\\w.]+)")) {
            for (OnigMatch m : regex.findAll(text)) {
                found.add(m.group("user") + " at " + m.group("host"));
            }
        }
        if (!found.equals(List.of("ann at example.org", "bob at example.net"))) {
            wrong.add("findAll gave " + found);
        }
        try (OnigRegex greek = OnigRegex.compile("\\p{Greek}+")) {
            int at = greek.search("abc αβγ");
            if (at != 4) {
                wrong.add("search for \\p{Greek}+ gave " + at + ", expected 4");
            }
        }
        Module vexmar = OnigRegex.class.getModule();
        if (module && !"vexmar".equals(vexmar.getName())) {
            wrong.add("vexmar is not the named module vexmar but " + vexmar);
        }
        String loaded = mappedLibrary();
        String name = System.mapLibraryName("vexmar-");
        String prefix = name.substring(0, name.indexOf("vexmar-") + "vexmar-".length());
        if (loaded == null || !Path.of(loaded).getFileName().toString().startsWith(prefix)) {
            wrong.add("the library was not loaded from a copy extracted from the jar: " + loaded);
        }
        if (!wrong.isEmpty()) {
            System.err.println("consumer: FAILED: " + String.join("; ", wrong));
            System.exit(1);
        }
        System.out.println("consumer: ok on " + System.getProperty("os.arch") + " in "
                + (vexmar.isNamed() ? "module " + vexmar.getName() : "the class path") + ", engine "
                + OnigRegex.onig_version() + " from " + loaded);
    }

    /** @return the file of the vexmar library mapped into this process, from /proc/self/maps */
    private static String mappedLibrary() throws Exception {
        String loaded = null;
        for (String line : Files.readAllLines(Path.of("/proc/self/maps"))) {
            int slash = line.indexOf('/');
            if (slash >= 0 && line.substring(slash).matches(".*/(lib)?vexmar[^/]*\\.so")) {
                loaded = line.substring(slash);
            }
        }
        return loaded;
    }
}
