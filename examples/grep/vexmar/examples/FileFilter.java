package vexmar.examples;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Pattern;

/**
 * Which files and directories --include, --exclude and --exclude-dir leave out, with GNU grep's
 * rules: a glob is matched as fnmatch does without flags ({@code *} and {@code ?} take a slash or a
 * leading dot); a name found while walking a tree is matched as its last component, a name given on
 * the command line as a whole and as each tail that follows a slash.
 */
final class FileFilter {
    private static final Map<String, String> POSIX_CLASSES = Map.ofEntries(
            Map.entry("alpha", "Alpha"), Map.entry("digit", "Digit"),
            Map.entry("alnum", "Alnum"), Map.entry("upper", "Upper"),
            Map.entry("lower", "Lower"), Map.entry("space", "Space"),
            Map.entry("blank", "Blank"), Map.entry("punct", "Punct"),
            Map.entry("print", "Print"), Map.entry("graph", "Graph"),
            Map.entry("cntrl", "Cntrl"), Map.entry("xdigit", "XDigit"));

    /** --include and --exclude in the order given. */
    private final List<Pattern> filePatterns = new ArrayList<>();
    /** Whether each of {@link #filePatterns} is an --include. */
    private final List<Boolean> included = new ArrayList<>();
    private final List<Pattern> excludedDirs = new ArrayList<>();

    void include(String glob) {
        filePatterns.add(compile(glob));
        included.add(true);
    }

    void exclude(String glob) {
        filePatterns.add(compile(glob));
        included.add(false);
    }

    void excludeDir(String glob) {
        // GNU grep drops trailing slashes, so --exclude-dir=sub/ skips sub.
        int end = glob.length();
        while (end > 1 && glob.charAt(end - 1) == '/') {
            end--;
        }
        excludedDirs.add(compile(glob.substring(0, end)));
    }

    /**
     * Whether the file {@code name} is left out: the last of --include and --exclude that matches
     * decides; when none does, a first --include leaves it out, a first --exclude keeps it.
     */
    boolean skipsFile(String name, boolean commandLine) {
        for (int i = filePatterns.size() - 1; i >= 0; i--) {
            if (matches(filePatterns.get(i), name, commandLine)) {
                return !included.get(i);
            }
        }
        return !included.isEmpty() && included.get(0);
    }

    boolean skipsDirectory(String name, boolean commandLine) {
        return matchesAny(excludedDirs, name, commandLine);
    }

    private static boolean matchesAny(List<Pattern> globs, String name, boolean commandLine) {
        for (Pattern glob : globs) {
            if (matches(glob, name, commandLine)) {
                return true;
            }
        }
        return false;
    }

    private static boolean matches(Pattern glob, String name, boolean commandLine) {
        if (!commandLine) {
            return glob.matcher(name.substring(name.lastIndexOf('/') + 1)).matches();
        }
        if (glob.matcher(name).matches()) {
            return true;
        }
        for (int i = 0; i + 1 < name.length(); i++) {
            if (name.charAt(i) == '/' && name.charAt(i + 1) != '/' && glob.matcher(name.substring(i + 1)).matches()) {
                return true;
            }
        }
        return false;
    }

    /** The glob as a regex: {@code * ? [...]} (with {@code !} or {@code ^} to negate, POSIX classes) and {@code \} escapes. */
    static Pattern compile(String glob) {
        StringBuilder re = new StringBuilder();
        int i = 0;
        while (i < glob.length()) {
            int c = glob.codePointAt(i);
            i += Character.charCount(c);
            if (c == '*') {
                re.append(".*");
            } else if (c == '?') {
                re.append('.');
            } else if (c == '[') {
                int end = bracket(glob, i, re);
                if (end < 0) {
                    // An unclosed bracket is a literal, as in fnmatch.
                    literal(re, '[');
                } else {
                    i = end;
                }
            } else {
                if (c == '\\' && i < glob.length()) {
                    c = glob.codePointAt(i);
                    i += Character.charCount(c);
                }
                literal(re, c);
            }
        }
        return Pattern.compile(re.toString(), Pattern.DOTALL);
    }

    /**
     * Appends the bracket expression whose body starts at {@code from} (just past its '[').
     *
     * @return the index past its closing ']', or -1 when it has none (nothing appended then)
     */
    private static int bracket(String glob, int from, StringBuilder re) {
        StringBuilder set = new StringBuilder("[");
        int i = from;
        if (i < glob.length() && (glob.charAt(i) == '!' || glob.charAt(i) == '^')) {
            set.append('^');
            i++;
        }
        boolean first = true;
        while (i < glob.length()) {
            int c = glob.codePointAt(i);
            if (c == ']' && !first) {
                re.append(set).append(']');
                return i + 1;
            }
            first = false;
            if (c == '[' && glob.startsWith("[:", i)) {
                int close = glob.indexOf(":]", i + 2);
                String property = close < 0 ? null : POSIX_CLASSES.get(glob.substring(i + 2, close));
                if (property != null) {
                    set.append("\\p{").append(property).append('}');
                    i = close + 2;
                    continue;
                }
            }
            if (c == '\\' && i + 1 < glob.length()) {
                i++;
                c = glob.codePointAt(i);
            }
            i += Character.charCount(c);
            literal(set, c);
            if (i + 1 < glob.length() && glob.charAt(i) == '-' && glob.charAt(i + 1) != ']') {
                int to = glob.codePointAt(i + 1);
                i += 1 + Character.charCount(to);
                set.append('-');
                literal(set, to);
            }
        }
        return -1;
    }

    /** Any character, in a class or out of one, as an escape that cannot mean anything else. */
    private static void literal(StringBuilder re, int c) {
        re.append("\\x{").append(Integer.toHexString(c)).append('}');
    }
}
