package vexmar.grok;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.Reader;
import java.io.StringReader;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;

/**
 * Named pieces of patterns, from which grok expressions are built: each definition is a name
 * ({@code [A-Za-z0-9_]+}) and a pattern of the engine's Ruby syntax that may refer to other
 * definitions as {@code %{NAME}}. A library is immutable and may be shared by threads.
 *
 * <p>Definitions are read in the common line format of grok pattern files:
 *
 * <pre>
 * # a comment
 * NAME  PATTERN
 * </pre>
 *
 * <p>one definition a line, the name and the pattern parted by spaces or tabs; the pattern is the
 * rest of the line, without its line ending. Blank lines and lines starting with {@code #} are
 * skipped. A name defined again, in the same source or in one merged later, takes the later
 * pattern.
 *
 * <p>{@link #builtin()} holds this package's own definitions of common formats (see the package
 * overview); bring other pattern files with {@link #load(Path)} and {@link #merge(GrokLibrary)}.
 * References are resolved when an expression is compiled, so a library may name patterns that
 * a later merge defines; {@link #validate()} checks every definition at once.
 */
public final class GrokLibrary {
    /** The class-path resource of {@link #builtin()}. */
    static final String BUILTIN_RESOURCE = "vexmar/grok/vexmar.grok";

    private static volatile GrokLibrary builtin;

    private final Map<String, Definition> definitions;

    private GrokLibrary(Map<String, Definition> definitions) {
        this.definitions = definitions;
    }

    /**
     * An empty library, to add definitions of one's own to.
     *
     * @return a library with no definitions
     */
    public static GrokLibrary empty() {
        return new GrokLibrary(Collections.emptyMap());
    }

    /**
     * This package's definitions of common formats: Apache/NCSA common and combined access logs,
     * RFC 3164 and RFC 5424 syslog, ISO-8601 timestamps, IPv4 and IPv6 addresses, host names, URIs
     * and Java stack-trace lines, with the building blocks they are made of.
     *
     * @return the built-in library, read once
     */
    public static GrokLibrary builtin() {
        GrokLibrary library = builtin;
        if (library == null) {
            // Class.getResourceAsStream: the module's own resources are not opened to class loaders.
            try (InputStream in = GrokLibrary.class.getResourceAsStream("/" + BUILTIN_RESOURCE)) {
                if (in == null) {
                    throw new IOException("no resource " + BUILTIN_RESOURCE);
                }
                library = read(new InputStreamReader(in, StandardCharsets.UTF_8), BUILTIN_RESOURCE);
            } catch (IOException e) {
                throw new UncheckedIOException("cannot read " + BUILTIN_RESOURCE, e);
            }
            builtin = library;
        }
        return library;
    }

    /**
     * Reads definitions from a string.
     *
     * @param text the definitions, in the line format above
     * @param source a name for the text in error messages (for instance the place it came from)
     * @return the library
     * @throws GrokException naming the line of a malformed definition
     */
    public static GrokLibrary parse(String text, String source) {
        Objects.requireNonNull(text, "text");
        try {
            return read(new StringReader(text), source);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /**
     * Reads a pattern file, as UTF-8.
     *
     * @param file the file
     * @return the library
     * @throws IOException when the file cannot be read
     * @throws GrokException naming the line of a malformed definition
     */
    public static GrokLibrary load(Path file) throws IOException {
        try (Reader reader = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
            return read(reader, file.toString());
        }
    }

    /**
     * Reads a class-path resource, as UTF-8.
     *
     * @param loader the class loader to find it with
     * @param name the resource's name, as {@link ClassLoader#getResourceAsStream(String)} takes it
     * @return the library
     * @throws IOException when there is no such resource or it cannot be read
     * @throws GrokException naming the line of a malformed definition
     */
    public static GrokLibrary loadResource(ClassLoader loader, String name) throws IOException {
        Objects.requireNonNull(loader, "loader");
        InputStream in = loader.getResourceAsStream(name);
        if (in == null) {
            throw new IOException("no resource " + name);
        }
        try (Reader reader = new InputStreamReader(in, StandardCharsets.UTF_8)) {
            return read(reader, name);
        }
    }

    /**
     * Reads definitions from a reader, which is left open.
     *
     * @param reader the definitions, in the line format above
     * @param source a name for them in error messages
     * @return the library
     * @throws IOException when the reader fails
     * @throws GrokException naming the line of a malformed definition
     */
    public static GrokLibrary read(Reader reader, String source) throws IOException {
        Objects.requireNonNull(reader, "reader");
        BufferedReader lines = reader instanceof BufferedReader ? (BufferedReader) reader : new BufferedReader(reader);
        Map<String, Definition> definitions = new LinkedHashMap<>();
        int number = 0;
        for (String line = lines.readLine(); line != null; line = lines.readLine()) {
            number++;
            Definition definition = definitionOf(line, source, number);
            if (definition != null) {
                definitions.remove(definition.name);
                definitions.put(definition.name, definition);
            }
        }
        return new GrokLibrary(Collections.unmodifiableMap(definitions));
    }

    /** @return the line's definition, or null for a blank line or a comment */
    private static Definition definitionOf(String line, String source, int number) {
        int start = 0;
        while (start < line.length() && isBlank(line.charAt(start))) {
            start++;
        }
        if (start == line.length() || line.charAt(start) == '#') {
            return null;
        }
        int nameEnd = start;
        while (nameEnd < line.length() && !isBlank(line.charAt(nameEnd))) {
            nameEnd++;
        }
        String name = line.substring(start, nameEnd);
        int patternStart = nameEnd;
        while (patternStart < line.length() && isBlank(line.charAt(patternStart))) {
            patternStart++;
        }
        if (!Expansion.isName(name) || patternStart == line.length()) {
            String why = Expansion.isName(name) ? "no pattern after the name" : "a name is letters, digits and _";
            throw new GrokException("malformed definition, " + why + ": " + line, name, source, number, null);
        }
        return new Definition(name, line.substring(patternStart), source, number);
    }

    private static boolean isBlank(char c) {
        return c == ' ' || c == '\t';
    }

    /**
     * Merges another library into this one; where both define a name, the other's definition wins.
     *
     * @param later definitions that override this library's of the same name
     * @return a library with this library's definitions and {@code later}'s
     */
    public GrokLibrary merge(GrokLibrary later) {
        Map<String, Definition> merged = new LinkedHashMap<>(definitions);
        for (Definition definition : later.definitions.values()) {
            merged.remove(definition.name);
            merged.put(definition.name, definition);
        }
        return new GrokLibrary(Collections.unmodifiableMap(merged));
    }

    /**
     * Adds one definition.
     *
     * @param name the definition's name
     * @param pattern its pattern
     * @return a library with this one's definitions and this one, which overrides any of that name
     * @throws GrokException when {@code name} is not letters, digits and {@code _}
     */
    public GrokLibrary with(String name, String pattern) {
        Objects.requireNonNull(pattern, "pattern");
        if (!Expansion.isName(Objects.requireNonNull(name, "name"))) {
            throw new GrokException("a name is letters, digits and _: " + name, null, null, 0, null);
        }
        Map<String, Definition> merged = new LinkedHashMap<>(definitions);
        merged.remove(name);
        merged.put(name, new Definition(name, pattern, null, 0));
        return new GrokLibrary(Collections.unmodifiableMap(merged));
    }

    /**
     * The names this library defines.
     *
     * @return the names defined, in the order they were defined
     */
    public Set<String> names() {
        return definitions.keySet();
    }

    /**
     * Looks up a definition's pattern.
     *
     * @param name a definition's name
     * @return its pattern as written, with its references unexpanded, or null when none is defined
     */
    public String pattern(String name) {
        Definition definition = definitions.get(name);
        return definition == null ? null : definition.pattern;
    }

    /**
     * Expands every definition, without compiling it.
     *
     * @throws GrokException for the first definition, in the order they were defined, that names an
     *         unknown pattern or type, or leads back to itself
     */
    public void validate() {
        for (Definition definition : definitions.values()) {
            Expansion.of("%{" + definition.name + "}", definitions);
        }
    }

    /**
     * Expands a grok expression into the engine pattern it stands for, without compiling it.
     *
     * @param expression a grok expression
     * @return the engine pattern it expands to, with a group {@code g1}, {@code g2}, ... per field
     * @throws GrokException when a reference cannot be expanded
     */
    public String expand(String expression) {
        return Expansion.of(Objects.requireNonNull(expression, "expression"), definitions).pattern;
    }

    /**
     * Compiles one grok expression.
     *
     * @param expression the expression, for instance {@code "%{IP:client} %{WORD:method}"}
     * @return the compiled expression, to be closed by the caller
     * @throws GrokException when a reference cannot be expanded or the engine refuses the expansion
     */
    public Grok compile(String expression) {
        return compile(List.of(Objects.requireNonNull(expression, "expression")));
    }

    /**
     * Compiles expressions to be tried in order on each text, as a grok filter's list of patterns
     * for one field: the first that matches gives the fields.
     *
     * @param expressions the expressions, at least one
     * @return the compiled expressions, to be closed by the caller
     * @throws GrokException when a reference cannot be expanded or the engine refuses an expansion
     */
    public Grok compile(List<String> expressions) {
        if (expressions.isEmpty()) {
            throw new IllegalArgumentException("no expression");
        }
        Expansion[] expansions = new Expansion[expressions.size()];
        for (int i = 0; i < expansions.length; i++) {
            expansions[i] = Expansion.of(Objects.requireNonNull(expressions.get(i), "expression"), definitions);
        }
        return new Grok(List.copyOf(expressions), expansions);
    }
}
