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

    BulkState(String pattern, int options, OnigSyntaxType syntax) {
        this.pattern = pattern;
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
     * or holds constructs whose meaning or optimisation depends on the encoding.
     */
    OnigRegex twinFor(OnigRegex primary) {
        if (twinRefused || pattern == null) {
            return null;
        }
        if (twin == null) {
            boolean findLongest = (primary.onig_get_options() & OnigRegex.ONIG_OPTION_FIND_LONGEST) != 0;
            if (findLongest || syntax == null || hasEncodingDependentEscapes(pattern)
                    || hasMultilineDotStar(pattern, primary.onig_get_options())) {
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

    private static final java.util.regex.Pattern INLINE_MULTILINE =
            java.util.regex.Pattern.compile("\\(\\?[A-Za-z]*[ms][A-Za-z-]*[:)]");

    /**
     * True when a {@code .*} may run with the dot matching newlines (the multiline option, or an
     * inline {@code (?m)} / {@code (?s)}): behind an assertion ({@code (?m)\z.*}, {@code (?m)\b.*},
     * a look-ahead) the engine's optimisation of it gives up, on UTF-16 text, after the first
     * position of a window that starts inside the text, where on UTF-8 it goes on.
     */
    static boolean hasMultilineDotStar(String pattern, int options) {
        if (!pattern.contains(".*")) {
            return false;
        }
        return (options & OnigRegex.ONIG_OPTION_MULTILINE) != 0 || INLINE_MULTILINE.matcher(pattern).find();
    }

    /** True when a list of hexadecimal code points names a surrogate, which pairs up only in UTF-16. */
    private static boolean namesSurrogate(String hexList) {
        for (String token : hexList.trim().split("[\\s]+")) {
            try {
                int code = Integer.parseInt(token, 16);
                if (code >= 0xD800 && code <= 0xDFFF) {
                    return true;
                }
            } catch (NumberFormatException e) {
                return true;
            }
        }
        return false;
    }

    /**
     * True when the pattern holds an escape whose meaning depends on the encoding: {@code \xHH}
     * without braces, octal escapes, control or meta escapes (bytes), escapes of surrogate code
     * points (which pair up only in UTF-16); also constructs that the engine treats differently on
     * the two encodings: the anchors {@code \A} and {@code \G}, and negated classes nested in a class.
     */
    static boolean hasEncodingDependentEscapes(String pattern) {
        int classDepth = 0;
        int n = pattern.length();
        for (int i = 0; i < n; i++) {
            char c = pattern.charAt(i);
            if (c == '\\' && i + 1 < n) {
                char e = pattern.charAt(++i);
                switch (e) {
                    case 'x':
                        if (i + 1 >= n || pattern.charAt(i + 1) != '{') {
                            return true;
                        }
                        int close = pattern.indexOf('}', i + 2);
                        if (close < 0 || namesSurrogate(pattern.substring(i + 2, close))) {
                            return true;
                        }
                        break;
                    case 'u':
                        if (i + 4 < n && namesSurrogate(pattern.substring(i + 1, i + 5))) {
                            return true;
                        }
                        break;
                    case 'A':
                    case 'G':
                        // Anchors at the start of the text take part in an optimisation that the
                        // engine applies differently to UTF-16 and UTF-8.
                        return true;
                    case 'o':
                    case 'c':
                    case 'C':
                    case 'M':
                    case '0':
                        return true;
                    default:
                        if (e >= '1' && e <= '9'
                                && (classDepth > 0 || (i + 1 < n && Character.isDigit(pattern.charAt(i + 1))))) {
                            return true;
                        }
                        break;
                }
            } else if (c == '[') {
                classDepth++;
                if (i + 1 < n && pattern.charAt(i + 1) == '^') {
                    // A negated class inside a class, with negated types in it, matches otherwise
                    // on UTF-16 text than on UTF-8 text in the engine.
                    if (classDepth > 1) {
                        return true;
                    }
                    i++;
                }
                if (i + 1 < n && pattern.charAt(i + 1) == ']') {
                    i++;
                }
            } else if (c == ']' && classDepth > 0) {
                classDepth--;
            }
        }
        return false;
    }
}
