package vexmar.examples;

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

    static Colors fromEnvironment() {
        Colors c = new Colors();
        String setting = System.getenv("GREP_COLORS");
        if (setting == null || setting.isEmpty()) {
            return c;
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
        return c;
    }

    String start(String sgr) {
        return "\33[" + sgr + "m" + eraseLine;
    }

    String end() {
        return "\33[m" + eraseLine;
    }
}
