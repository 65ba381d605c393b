package vexmar.examples.grok;

import java.io.IOException;
import java.io.Writer;
import java.util.List;
import java.util.Map;

/** The JSON of grok's fields: strings, numbers, booleans and lists of them. */
final class Json {
    private Json() {
    }

    static void write(Writer out, Map<String, Object> fields) throws IOException {
        out.write('{');
        boolean first = true;
        for (Map.Entry<String, Object> field : fields.entrySet()) {
            if (!first) {
                out.write(',');
            }
            first = false;
            string(out, field.getKey());
            out.write(':');
            value(out, field.getValue());
        }
        out.write('}');
    }

    private static void value(Writer out, Object value) throws IOException {
        if (value instanceof String) {
            string(out, (String) value);
        } else if (value instanceof List) {
            out.write('[');
            boolean first = true;
            for (Object item : (List<?>) value) {
                if (!first) {
                    out.write(',');
                }
                first = false;
                value(out, item);
            }
            out.write(']');
        } else {
            // Integer, Long, Float, Double (always finite) and Boolean print as JSON does.
            out.write(String.valueOf(value));
        }
    }

    private static void string(Writer out, String s) throws IOException {
        out.write('"');
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c == '"' || c == '\\') {
                out.write('\\');
                out.write(c);
            } else if (c < 0x20) {
                out.write(String.format("\\u%04x", (int) c));
            } else {
                out.write(c);
            }
        }
        out.write('"');
    }
}
