package vexmar;

/** Child JVM for BindingCoreTest: loads the library as its system properties say and uses it once. */
public final class LibraryPathMain {
    private LibraryPathMain() {
    }

    public static void main(String[] args) {
        try (OnigRegex regex = OnigRegex.compile("a+")) {
            System.out.println("count " + regex.count("aa ba"));
        }
    }
}
