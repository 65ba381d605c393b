/**
 * Grok: named pieces of patterns, put together into expressions that parse log lines into fields,
 * on vexmar's engine.
 *
 * <pre>{@code
 * GrokLibrary library = GrokLibrary.builtin().merge(GrokLibrary.load(Path.of("my.grok")));
 * try (Grok grok = library.compile(List.of("%{COMBINEDAPACHELOG}", "%{SYSLOG3164}"))) {
 *     Map<String, Object> fields = grok.parse(line);     // null when nothing matched
 *     Object status = fields.get("http.response.status_code");   // an Integer
 * }
 * }</pre>
 *
 * <h2>Expressions</h2>
 *
 * An expression is a pattern of the engine's Ruby syntax in which references to a library's
 * definitions are expanded:
 *
 * <ul>
 * <li>{@code %{NAME}}: the definition, as a group that captures nothing;
 * <li>{@code %{NAME:field}}: the definition, captured as the field;
 * <li>{@code %{NAME:field:type}}: the same, converted to {@code int}, {@code long}, {@code float},
 * {@code double} or {@code boolean};
 * <li>{@code (?<field>...)}: a group the pattern names itself is a field too.
 * </ul>
 *
 * <p>A field's name is any text without {@code :} or {@code }}: dotted names
 * ({@code source.ip}), the bracketed names of the Elastic Common Schema ({@code [source][ip]}),
 * names with dashes. The engine gets group names of its own for them, which {@link
 * vexmar.grok.Grok#pattern(int)} shows; the fields are given back under the names written.
 * Back-references {@code \k<field>} and calls {@code \g<field>} name a field's latest group.
 *
 * <h2>Definitions</h2>
 *
 * {@link vexmar.grok.GrokLibrary#builtin()} holds definitions written for this package from the
 * formats' own descriptions: {@code COMMONAPACHELOG} and {@code COMBINEDAPACHELOG} (NCSA/Apache
 * access logs), {@code SYSLOG3164} and {@code SYSLOG5424}, {@code TIMESTAMP_ISO8601},
 * {@code HTTPDATE}, {@code IPV4}, {@code IPV6}, {@code IP}, {@code HOSTNAME}, {@code IPORHOST},
 * {@code URI}, {@code JAVASTACKTRACEPART}, {@code JAVAEXCEPTION}, {@code JAVASTACKTRACEMORE}, and
 * the pieces they are made of ({@code WORD}, {@code NOTSPACE}, {@code INT}, {@code NUMBER},
 * {@code DATA}, {@code GREEDYDATA}, ...). Their fields take the Elastic Common Schema's dotted
 * names. Other pattern files in the usual {@code NAME PATTERN} format are read with
 * {@link vexmar.grok.GrokLibrary#load(java.nio.file.Path)} and merged.
 */
package vexmar.grok;
