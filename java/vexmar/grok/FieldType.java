package vexmar.grok;

/** What a field's text is converted to: the {@code :type} of {@code %{NAME:field:type}}. */
enum FieldType {
    TEXT, INT, LONG, FLOAT, DOUBLE, BOOLEAN;

    /** @return the type of a reference's {@code :type} suffix, or null for an unknown one */
    static FieldType named(String name) {
        switch (name) {
            case "int":
                return INT;
            case "long":
                return LONG;
            case "float":
                return FLOAT;
            case "double":
                return DOUBLE;
            case "boolean":
                return BOOLEAN;
            default:
                return null;
        }
    }
}
