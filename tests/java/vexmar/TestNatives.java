package vexmar;

/** Test-only natives of libvexmartest.so, which uses the engine directly from native threads. */
final class TestNatives {
    static {
        OnigRegex.onig_version(); // the library under test first, so both share one engine
        System.load(System.getProperty("vexmar.test.library"));
    }

    private TestNatives() {
    }

    /** Compiles an ASCII Ruby-syntax pattern on a new native thread not attached to the VM. */
    static native int compileOnNativeThread(String pattern);

    /**
     * Compiles on a native thread that attached itself; returns -9998 if the compile left it detached.
     */
    static native int compileOnAttachedNativeThread(String pattern);

    /**
     * The address, as a number, of one of the engine's own syntax objects, named as in the engine after
     * "OnigSyntax" ("Ruby", "Perl_NG", "Oniguruma", "Python", ...); 0 for an unknown name.
     */
    static native long engineSyntaxAddress(String name);

    /**
     * The ten words of the live syntax behind {@code handle}: op, op2, behavior, options, then the
     * meta characters in the order of their kinds 0 to 5.
     */
    static native int[] syntaxWords(long handle);
}
