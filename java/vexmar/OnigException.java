package vexmar;

/**
 * Raised by the convenience methods when the engine refuses a pattern or reports an error during a
 * search.
 *
 * <p>It is an {@link IllegalArgumentException}, as java.util.regex's
 * {@link java.util.regex.PatternSyntaxException} is, and carries what that one does: the engine's
 * message ({@link #getDescription()}), the pattern ({@link #getPattern()}, null for an error of a
 * search) and, where it can be told, the index of the offending part ({@link #getIndex()}).
 * {@link #getMessage()} puts them together as PatternSyntaxException's does. The engine's code is
 * {@link #getCode()}.
 */
public final class OnigException extends IllegalArgumentException {
    private static final long serialVersionUID = 2L;

    /** The engine's error code. */
    private final int code;
    /** The engine's message. */
    private final String description;
    /** The pattern as written, or null. */
    private final String pattern;
    /** The index of the offending part, or -1. */
    private final int index;

    /**
     * An error without a pattern, such as one of a search.
     *
     * @param code the engine's (negative) error code
     * @param message the engine's message; null for a generic one naming the code
     */
    public OnigException(int code, String message) {
        this(code, message, null, -1);
    }

    /**
     * An error of a pattern.
     *
     * @param code the engine's (negative) error code
     * @param description the engine's message; null for a generic one naming the code
     * @param pattern the pattern as written, or null
     * @param index the char index in {@code pattern} of the offending part, or -1 when unknown
     */
    public OnigException(int code, String description, String pattern, int index) {
        super(description != null ? description : "Oniguruma error " + code);
        this.code = code;
        this.description = description != null ? description : "Oniguruma error " + code;
        this.pattern = pattern;
        this.index = pattern != null && index >= 0 && index <= pattern.length() ? index : -1;
    }

    /**
     * The exception for a pattern the engine refused, with the index of the offending part where
     * the engine's message names a part (a group or property name) that occurs exactly once in the
     * pattern; -1 otherwise, for the engine reports no position.
     */
    static OnigException forPattern(int code, String description, String pattern) {
        return new OnigException(code, description, pattern, locate(description, pattern));
    }

    private static int locate(String description, String pattern) {
        if (description == null || pattern == null) {
            return -1;
        }
        int close = Math.max(description.lastIndexOf('>'), description.lastIndexOf('}'));
        if (close < 0) {
            return -1;
        }
        char closing = description.charAt(close);
        char opening = closing == '>' ? '<' : '{';
        int open = description.lastIndexOf(opening, close);
        if (open < 0 || open + 1 >= close) {
            return -1;
        }
        String part = description.substring(open + 1, close);
        int found = -1;
        // The part as the pattern writes it, after the delimiter of a name or a property.
        for (String delimiter : closing == '>' ? new String[] {"<", "'"} : new String[] {"{"}) {
            String written = delimiter + part;
            for (int at = pattern.indexOf(written); at >= 0; at = pattern.indexOf(written, at + 1)) {
                if (found >= 0) {
                    return -1;
                }
                found = at + 1;
            }
        }
        return found;
    }

    /**
     * The engine's code for the error, one of the {@code ONIGERR_*} constants of {@link OnigRegex}.
     *
     * @return the engine's (negative) error code
     */
    public int getCode() {
        return code;
    }

    /**
     * The engine's message alone, without the pattern and index that {@link #getMessage()} adds.
     *
     * @return the engine's message
     */
    public String getDescription() {
        return description;
    }

    /**
     * The pattern the error is about, as the caller wrote it.
     *
     * @return the pattern as written, or null when the error is not a pattern's
     */
    public String getPattern() {
        return pattern;
    }

    /**
     * Where in the pattern the fault lies, known when the engine's message names a part (a group or property
     * name) that occurs once in the pattern.
     *
     * @return the char index of the offending part of the pattern, or -1 when it is not known
     */
    public int getIndex() {
        return index;
    }

    /**
     * @return the description; for a pattern's error, as {@link java.util.regex.PatternSyntaxException}
     *         has it, followed by "near index N" when the index is known, a line with the pattern,
     *         and a line with a caret under the index
     */
    @Override
    public String getMessage() {
        if (pattern == null) {
            return description;
        }
        StringBuilder sb = new StringBuilder(description);
        if (index >= 0) {
            sb.append(" near index ").append(index);
        }
        sb.append(System.lineSeparator()).append(pattern);
        if (index >= 0) {
            sb.append(System.lineSeparator()).append(" ".repeat(index)).append('^');
        }
        return sb.toString();
    }
}
