package vexmar.grok;

/**
 * A grok library or expression that cannot be used: a malformed definition line, a reference to a
 * name the library does not define, a reference that leads back to itself, a field type that is
 * not known, or an expansion the engine refuses. Where the fault lies in a definition, the
 * exception names it, with the source it was read from and its line there.
 */
public final class GrokException extends IllegalArgumentException {
    private static final long serialVersionUID = 1L;

    /**
     * The definition at fault.
     *
     * @serial the definition at fault, or null when the fault is in the expression compiled
     */
    private final String definition;
    /**
     * Where the definition at fault was read from.
     *
     * @serial where the definition was read from, or null
     */
    private final String source;
    /**
     * The definition's line in its source.
     *
     * @serial the definition's line in its source (from 1), or 0 when none is known
     */
    private final int line;

    GrokException(String message, String definition, String source, int line, Throwable cause) {
        super(message + (definition == null ? "" : " (in definition " + definition + where(source, line) + ")"),
                cause);
        this.definition = definition;
        this.source = source;
        this.line = line;
    }

    GrokException(String message, Definition definition) {
        this(message, definition == null ? null : definition.name, definition == null ? null : definition.source,
                definition == null ? 0 : definition.line, null);
    }

    private static String where(String source, int line) {
        if (source == null) {
            return "";
        }
        return line > 0 ? ", " + source + ":" + line : ", " + source;
    }

    /**
     * The definition the fault lies in.
     *
     * @return the name of the definition at fault, or null when the fault is in the compiled expression
     */
    public String definition() {
        return definition;
    }

    /**
     * The source of the definition at fault.
     *
     * @return where that definition was read from (a file, a resource or a caller's name), or null
     */
    public String source() {
        return source;
    }

    /**
     * The line of the definition at fault.
     *
     * @return that definition's line in its source, counted from 1, or 0 when none is known
     */
    public int line() {
        return line;
    }
}
