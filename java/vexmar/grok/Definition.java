package vexmar.grok;

/** One {@code NAME PATTERN} definition and where it was read. */
final class Definition {
    final String name;
    final String pattern;
    final String source;
    final int line;

    Definition(String name, String pattern, String source, int line) {
        this.name = name;
        this.pattern = pattern;
        this.source = source;
        this.line = line;
    }
}
