package vexmar.examples;

import java.util.function.Consumer;

/**
 * SGR sequences for --color, from GREP_COLORS as GNU grep reads it (ms, mc, mt, fn, ln, bn, se and
 * ne; sl, cx and rv are not supported) over its defaults.
 */
final class Colors {
    String selectedMatch = "01;31";
    String contextMatch = "01;31";
    String fileName = "35";
    String lineNumber = "32";
    String byteOffset = "32";
    String separator = "36";
    private String eraseLine = "\33[K";

    /** @param warn takes the warning that GREP_COLOR, which GNU grep still reads, is deprecated */
    static Colors fromEnvironment(Consumer<String> warn) {
        Colors c = new Colors();
        // The legacy GREP_COLOR: the match colour, when it is digits and semicolons only.
        String legacy = System.getenv("GREP_COLOR");
        if (legacy != null && legacy.matches("[0-9;]+")) {
            c.selectedMatch = legacy;
            c.contextMatch = legacy;
        }
        c.parse(System.getenv("GREP_COLORS"));
        // GNU grep compares the strings' addresses: the warning holds while either colour is GREP_COLOR's own.
        if (legacy != null && (c.selectedMatch == legacy || c.contextMatch == legacy)) {
            warn.accept("GREP_COLOR='" + legacy + "' is deprecated; use GREP_COLORS='mt=" + legacy + "'");
        }
        return c;
    }

    private void parse(String setting) {
        Colors c = this;
        if (setting == null || setting.isEmpty()) {
            return;
        }
        for (String item : setting.split(":")) {
            int eq = item.indexOf('=');
            String key = eq < 0 ? item : item.substring(0, eq);
            String value = eq < 0 ? null : item.substring(eq + 1);
            if (value == null) {
                if (key.equals("ne")) {
                    c.eraseLine = "";
                }
                continue;
            }
            switch (key) {
                case "mt":
                    c.selectedMatch = value;
                    c.contextMatch = value;
                    break;
                case "ms":
                    c.selectedMatch = value;
                    break;
                case "mc":
                    c.contextMatch = value;
                    break;
                case "fn":
                    c.fileName = value;
                    break;
                case "ln":
                    c.lineNumber = value;
                    break;
                case "bn":
                    c.byteOffset = value;
                    break;
                case "se":
                    c.separator = value;
                    break;
                default:
                    break;
            }
        }
    }

    String start(String sgr) {
        return "\33[" + sgr + "m" + eraseLine;
    }

    String end() {
        return "\33[m" + eraseLine;
    }
}
