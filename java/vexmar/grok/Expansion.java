package vexmar.grok;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;

/**
 * One grok expression expanded into an engine pattern. Every capture gets a group name of its own
 * ({@code g1}, {@code g2}, ...), whatever its field is called, so that field names the engine
 * would refuse as group names ({@code [source][ip]}, {@code user-agent}) and fields named more than
 * once both work; {@link #captures} maps each group back to its field.
 */
final class Expansion {
    /** Longest expansion accepted: references that double at each level grow a pattern exponentially. */
    static final int MAX_LENGTH = 1 << 20;
    /** Deepest chain of references followed; deeper chains are refused rather than run out of stack. */
    static final int MAX_DEPTH = 200;

    /** One capture of the expansion: the engine's group name, the field's name and its type. */
    static final class Capture {
        final String group;
        final String field;
        final FieldType type;

        Capture(String group, String field, FieldType type) {
            this.group = group;
            this.field = field;
            this.type = type;
        }
    }

    final String pattern;
    final List<Capture> captures;

    private Expansion(String pattern, List<Capture> captures) {
        this.pattern = pattern;
        this.captures = captures;
    }

    static Expansion of(String expression, Map<String, Definition> definitions) {
        Expander expander = new Expander(definitions);
        expander.expand(expression, null, 0);
        return new Expansion(expander.out.toString(), expander.captures);
    }

    private static final class Expander {
        final Map<String, Definition> definitions;
        final StringBuilder out = new StringBuilder();
        final List<Capture> captures = new ArrayList<>();
        /** The definitions being expanded, outermost first. */
        final LinkedHashSet<String> open = new LinkedHashSet<>();
        /** A field's latest group, for back-references and calls by name. */
        final Map<String, String> groupOfField = new HashMap<>();

        Expander(Map<String, Definition> definitions) {
            this.definitions = definitions;
        }

        /** Appends {@code text} expanded; {@code owner} is the definition it is the pattern of, null for the expression. */
        void expand(String text, Definition owner, int depth) {
            int i = 0;
            int n = text.length();
            while (i < n) {
                char c = text.charAt(i);
                if (c == '\\') {
                    i = escape(text, i);
                } else if (c == '[') {
                    i = characterClass(text, i);
                } else if (c == '%' && i + 1 < n && text.charAt(i + 1) == '{') {
                    i = reference(text, i, owner, depth);
                } else if (c == '(' && text.startsWith("(?<", i) && i + 3 < n && text.charAt(i + 3) != '='
                        && text.charAt(i + 3) != '!') {
                    i = namedGroup(text, i, owner);
                } else {
                    out.append(c);
                    i++;
                }
                if (out.length() > MAX_LENGTH) {
                    throw new GrokException("the expansion is longer than " + MAX_LENGTH + " chars", owner);
                }
            }
        }

        /** An escape; {@code \k<name>} and {@code \g<name>} are pointed at the field's group. */
        private int escape(String text, int i) {
            int n = text.length();
            if (i + 2 < n && (text.charAt(i + 1) == 'k' || text.charAt(i + 1) == 'g') && text.charAt(i + 2) == '<') {
                int close = text.indexOf('>', i + 3);
                if (close > 0) {
                    String group = groupOfField.get(text.substring(i + 3, close));
                    if (group != null) {
                        out.append('\\').append(text.charAt(i + 1)).append('<').append(group).append('>');
                        return close + 1;
                    }
                }
            }
            int end = Math.min(n, i + 2);
            out.append(text, i, end);
            return end;
        }

        /** A bracket expression, copied whole: a {@code (?<} or {@code %{} in it is no group nor reference. */
        private int characterClass(String text, int i) {
            int n = text.length();
            int depth = 0;
            int j = i;
            while (j < n) {
                char c = text.charAt(j);
                if (c == '\\') {
                    j += 2;
                    continue;
                }
                if (c == '[') {
                    depth++;
                    j++;
                    // A ']' first in the class (after an optional '^') is a literal.
                    if (j < n && text.charAt(j) == '^') {
                        j++;
                    }
                    if (j < n && text.charAt(j) == ']') {
                        j++;
                    }
                    continue;
                }
                j++;
                if (c == ']' && --depth == 0) {
                    break;
                }
            }
            j = Math.min(j, n);
            out.append(text, i, j);
            return j;
        }

        /** {@code (?<name>}: a field the pattern names itself. */
        private int namedGroup(String text, int i, Definition owner) {
            int close = text.indexOf('>', i + 3);
            if (close < 0) {
                out.append("(?<");
                return i + 3;
            }
            String field = text.substring(i + 3, close);
            if (field.isEmpty()) {
                throw new GrokException("a named group with no name", owner);
            }
            out.append("(?<").append(newGroup(field, FieldType.TEXT)).append('>');
            return close + 1;
        }

        private String newGroup(String field, FieldType type) {
            String group = "g" + (captures.size() + 1);
            captures.add(new Capture(group, field, type));
            groupOfField.put(field, group);
            return group;
        }

        /** {@code %{NAME}}, {@code %{NAME:field}} or {@code %{NAME:field:type}}; anything else is copied as it is. */
        private int reference(String text, int i, Definition owner, int depth) {
            int close = text.indexOf('}', i + 2);
            if (close < 0) {
                out.append('%');
                return i + 1;
            }
            String body = text.substring(i + 2, close);
            int colon = body.indexOf(':');
            String name = colon < 0 ? body : body.substring(0, colon);
            if (!isName(name)) {
                out.append('%');
                return i + 1;
            }
            String field = null;
            FieldType type = FieldType.TEXT;
            if (colon >= 0) {
                field = body.substring(colon + 1);
                int typeColon = field.lastIndexOf(':');
                if (typeColon >= 0) {
                    String typeName = field.substring(typeColon + 1);
                    type = FieldType.named(typeName);
                    if (type == null) {
                        throw new GrokException("unknown type '" + typeName + "' in %{" + body + "}", owner);
                    }
                    field = field.substring(0, typeColon);
                }
                if (field.isEmpty() || field.indexOf(':') >= 0) {
                    throw new GrokException((field.isEmpty() ? "no field name" : "a field name cannot hold ':'")
                            + " in %{" + body + "}", owner);
                }
            }
            Definition definition = definitions.get(name);
            if (definition == null) {
                throw new GrokException("unknown pattern " + name + " in %{" + body + "}", owner);
            }
            if (open.contains(name)) {
                throw new GrokException("recursive reference: " + String.join(" -> ", open) + " -> " + name, owner);
            }
            if (depth >= MAX_DEPTH) {
                throw new GrokException("references nested deeper than " + MAX_DEPTH, owner);
            }
            out.append(field == null ? "(?:" : "(?<" + newGroup(field, type) + ">");
            open.add(name);
            expand(definition.pattern, definition, depth + 1);
            open.remove(name);
            out.append(')');
            return close + 1;
        }
    }

    static boolean isName(String name) {
        if (name.isEmpty()) {
            return false;
        }
        for (int i = 0; i < name.length(); i++) {
            char c = name.charAt(i);
            if (!(c >= 'A' && c <= 'Z' || c >= 'a' && c <= 'z' || c >= '0' && c <= '9' || c == '_')) {
                return false;
            }
        }
        return true;
    }
}
