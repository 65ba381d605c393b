package vexmar;

import java.util.Collections;
import java.util.HashMap;
import java.util.Map;

/**
 * What the bulk scans keep for a compiled pattern: its UTF-8 twin and its names. The owning
 * {@link OnigRegex} drops it, freeing the twin, whenever native code replaces or releases the
 * pattern, so that it never outlives the pattern it was made for.
 *
 * <p>Not thread-safe by itself: the owning {@link OnigRegex} calls it under its own monitor.
 */
final class BulkState {
    /** What compile() was given, or null when the pattern was compiled through the natives. */
    final String pattern;
    /** {@link PatternReader#twinUnsafe} of {@link #pattern}, when the walk that wrote it told; else null. */
    private final Boolean twinUnsafe;
    final int options;
    /**
     * The built-in syntax compile() was given, or a record the library made for itself, which never
     * changes; null for a record of the caller's, which may change or go away.
     */
    final OnigSyntaxType syntax;
    /** The syntax compile() was given, for the compile of byte subjects. */
    private final OnigSyntaxType givenSyntax;
    /** The pattern compiled for UTF-8 byte subjects, where there is no twin to use. */
    private OnigRegex forBytes;
    private OnigRegex twin;
    boolean twinRefused;
    Map<String, int[]> names;

    BulkState(String pattern, Boolean twinUnsafe, int options, OnigSyntaxType syntax) {
        this.pattern = pattern;
        this.twinUnsafe = twinUnsafe;
        this.options = options;
        this.syntax = syntax != null && (syntax.isBuiltIn() || syntax.fixed) ? syntax : null;
        this.givenSyntax = syntax;
    }

    /** The group names of {@code primary} and their numbers, read once; matches keep them after close(). */
    Map<String, int[]> names(OnigRegex primary) {
        if (names == null) {
            Map<String, int[]> found = new HashMap<>();
            if (primary.onig_number_of_names() > 0) {
                primary.onig_foreach_name((name, numbers, regex) -> {
                    found.put(name, numbers);
                    return 0;
                });
            }
            names = Collections.unmodifiableMap(found);
        }
        return names;
    }

    /**
     * The UTF-8 twin of {@code primary}, compiled on first use, or null when bulk scans must run on
     * the UTF-16 text: the pattern was not made by compile(), uses a syntax record of the caller's
     * (which may change or go away), searches for the longest match (lengths are compared in bytes),
     * or holds constructs whose meaning or optimisation depends on the encoding
     * ({@link PatternReader#twinUnsafe}).
     */
    OnigRegex twinFor(OnigRegex primary) {
        if (twinRefused || pattern == null) {
            return null;
        }
        if (twin == null) {
            boolean findLongest = (primary.onig_get_options() & OnigRegex.ONIG_OPTION_FIND_LONGEST) != 0;
            if (findLongest || syntax == null
                    || (twinUnsafe != null ? twinUnsafe : PatternReader.twinUnsafe(pattern, options, syntax))) {
                twinRefused = true;
                return null;
            }
            OnigRegex made = new OnigRegex();
            if (made.onig_new_utf8_twin(primary, pattern, options, syntax) != OnigRegex.ONIG_NORMAL) {
                twinRefused = true;
                return null;
            }
            twin = made;
        }
        return twin;
    }

    /**
     * The pattern compiled for UTF-8 byte subjects, where bytes mean what the engine on UTF-8 makes
     * of them: the twin once it is made, else a compile of its own on first use.
     *
     * @throws IllegalStateException when the pattern was not made by compile()
     * @throws OnigException when the engine refuses the pattern for UTF-8
     */
    OnigRegex forBytes(OnigRegex primary) {
        if (twin != null) {
            return twin;
        }
        if (forBytes == null) {
            if (pattern == null) {
                throw new IllegalStateException("byte subjects need a pattern made by OnigRegex.compile");
            }
            OnigRegex made = new OnigRegex();
            int rc = made.onig_new_utf8_twin(primary, pattern, options, givenSyntax);
            if (rc != OnigRegex.ONIG_NORMAL) {
                throw OnigRegex.engineError(rc);
            }
            forBytes = made;
        }
        return forBytes;
    }

    /** Frees the UTF-8 compiles; a scan still using one finishes first, and a later one is refused. */
    void dropTwin() {
        if (twin != null) {
            twin.close();
            twin = null;
        }
        if (forBytes != null) {
            forBytes.close();
            forBytes = null;
        }
    }
}
