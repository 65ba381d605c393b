package vexmar;

import java.util.HashMap;
import java.util.Map;

/**
 * java.util.regex's property names that the engine spells otherwise, for {@link PatternReader}
 * under the Java syntax.
 */
final class JavaPropertyNames {
    private JavaPropertyNames() {
    }

    /** The POSIX classes, ASCII-only in java.util.regex, and Latin-1: their ranges. */
    private static final Map<String, int[]> ASCII = Map.ofEntries(
            Map.entry("ASCII", new int[] {0, 0x7F}),
            Map.entry("Alnum", new int[] {'0', '9', 'A', 'Z', 'a', 'z'}),
            Map.entry("Alpha", new int[] {'A', 'Z', 'a', 'z'}),
            Map.entry("Blank", new int[] {'\t', '\t', ' ', ' '}),
            Map.entry("Cntrl", new int[] {0, 0x1F, 0x7F, 0x7F}),
            Map.entry("Digit", new int[] {'0', '9'}),
            Map.entry("Graph", new int[] {0x21, 0x7E}),
            Map.entry("Lower", new int[] {'a', 'z'}),
            Map.entry("Print", new int[] {0x20, 0x7E}),
            Map.entry("Punct", new int[] {0x21, 0x2F, 0x3A, 0x40, 0x5B, 0x60, 0x7B, 0x7E}),
            Map.entry("Space", new int[] {'\t', '\r', ' ', ' '}),
            Map.entry("Upper", new int[] {'A', 'Z'}),
            Map.entry("XDigit", new int[] {'0', '9', 'A', 'F', 'a', 'f'}),
            Map.entry("L1", new int[] {0, 0xFF}));

    /** Each block's first and last code point, read from the JDK once, on first use. */
    private static final class Blocks {
        static final Map<Character.UnicodeBlock, int[]> RANGES = new HashMap<>();

        static {
            Character.UnicodeBlock current = null;
            int start = 0;
            for (int cp = 0; cp <= Character.MAX_CODE_POINT + 1; cp++) {
                Character.UnicodeBlock block = cp <= Character.MAX_CODE_POINT ? Character.UnicodeBlock.of(cp) : null;
                if (block != current) {
                    if (current != null) {
                        RANGES.put(current, new int[] {start, cp - 1});
                    }
                    current = block;
                    start = cp;
                }
            }
        }
    }

    /** The ranges {@code name} stands for, as pairs of first and last code point, or null. */
    static int[] ranges(String name) {
        int[] ascii = ASCII.get(name);
        if (ascii != null) {
            return ascii;
        }
        String block = name.startsWith("In") ? name.substring(2) : valueOf(name, "blk", "block");
        if (block == null) {
            return null;
        }
        try {
            return Blocks.RANGES.get(Character.UnicodeBlock.forName(block));
        } catch (IllegalArgumentException unknown) {
            return null;
        }
    }

    /** The engine's name for a script, category or binary property of java.util.regex. */
    static String engineName(String name) {
        String value = valueOf(name, "sc", "script");
        if (value == null) {
            value = valueOf(name, "gc", "general_category");
        }
        if (value != null) {
            return value;
        }
        return name.startsWith("Is") ? name.substring(2) : name;
    }

    /** The value of {@code key=value} for either spelling of the key, or null. */
    private static String valueOf(String name, String shortKey, String longKey) {
        int eq = name.indexOf('=');
        if (eq < 0) {
            return null;
        }
        String key = name.substring(0, eq);
        return key.equalsIgnoreCase(shortKey) || key.equalsIgnoreCase(longKey) ? name.substring(eq + 1) : null;
    }
}
