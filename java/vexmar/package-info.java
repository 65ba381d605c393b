/**
 * The Oniguruma regular-expression engine for Java, through JNI.
 *
 * <p>{@link vexmar.OnigPattern} and {@link vexmar.OnigMatcher} are used as
 * {@link java.util.regex.Pattern} and {@link java.util.regex.Matcher} are: a pattern is compiled
 * once and shared between threads, a matcher is one thread's. {@link vexmar.OnigRegex} is the
 * compiled pattern itself, with the engine's natives under their own names ({@code onig_search},
 * {@code onig_match}, ...) and the bulk scans ({@link vexmar.OnigRegex#findAll(String)},
 * {@link vexmar.OnigRegex#count(String)}), which cross into native code once for a whole text.
 *
 * <h2>Common tasks</h2>
 *
 * <pre>{@code
 * try (OnigPattern mail = OnigPattern.compile("(?<user>\\w+)@(?<host>[\\w.]+)")) {
 *     String text = "write to ann@example.org or bob@example.net";
 *
 *     OnigMatcher m = mail.matcher(text);              // find, one match after another
 *     while (m.find()) {
 *         System.out.println(m.group("user") + " at " + m.start());
 *     }
 *
 *     mail.matcher(text).results()                     // lazily, as a stream
 *         .map(r -> r.group(2))
 *         .forEach(System.out::println);
 *
 *     String masked = mail.matcher(text).replaceAll("${user}@...");
 *     String upper = mail.matcher(text).replaceAll(r -> r.group().toUpperCase());
 *     boolean whole = mail.matcher("ann@example.org").matches();
 *     boolean any = mail.asPredicate().test(text);
 * }
 *
 * try (OnigPattern comma = OnigPattern.compile("\\s*,\\s*")) {
 *     String[] fields = comma.split("a , ,b,,");             // as String.split: [a, , b]
 *     List<String> all = comma.regex().split("a , ,b,,", 0); // the engine's: [a, , b, ]
 * }
 *
 * // Another syntax and options; a literal for that syntax.
 * try (OnigPattern p = OnigPattern.compile("a{2,}", OnigRegex.ONIG_OPTION_IGNORECASE, OnigSyntaxType.PERL)) {
 *     System.out.println(p.regex().count("aAa aa a"));    // 2
 * }
 * String literal = OnigPattern.quote("1+1=2?", OnigSyntaxType.POSIX_EXTENDED);
 *
 * // A refused pattern: the engine's code and message, the pattern, and an index where known.
 * try {
 *     OnigPattern.compile("a(?<x");
 * } catch (OnigException e) {
 *     System.out.println(e.getCode() + " " + e.getDescription() + " at " + e.getIndex());
 * }
 * }</pre>
 *
 * <h2>Syntax and meaning</h2>
 *
 * {@link vexmar.OnigPattern#compile(String, int)} (and {@code compile(String)}) reads a pattern as
 * java.util.regex does, with its flags: under the Java syntax with named groups, plain groups
 * capturing beside named ones, {@code ^} and {@code $} anchoring the text unless MULTILINE is
 * given. {@link vexmar.OnigPattern#compile(String, int, OnigSyntaxType)} and
 * {@link vexmar.OnigRegex#compile(String)} read Ruby syntax unless another
 * {@link vexmar.OnigSyntaxType} is given, with the engine's own options. Under Ruby syntax {@code ^} and {@code $} match at every line start and end (java.util.regex's
 * MULTILINE is always on), {@code \A}, {@code \z} and {@code \Z} anchor the text, and
 * {@link vexmar.OnigRegex#ONIG_OPTION_MULTILINE} lets {@code .} match a newline (java.util.regex's
 * DOTALL). Case folding with {@link vexmar.OnigRegex#ONIG_OPTION_IGNORECASE} is Unicode's, full
 * folding included ({@code ß} matches {@code ss}). {@link vexmar.OnigSyntaxType#JAVA} is the
 * engine's idea of java.util.regex: it has {@code \Q...\E}, <code>&#92;uHHHH</code> escapes,
 * possessive and lazy quantifiers and look-around, but not named groups ({@code (?<name>...)}
 * fails under it; use Ruby or Perl-NG syntax for names) and, through the natives, not
 * {@code \x{...}}.
 *
 * <h2>Escapes</h2>
 *
 * The engine reads {@code \xHH} and octal escapes as bytes, which on Java's UTF-16 text are half
 * a character. Patterns compiled through {@link vexmar.OnigRegex#compile(String, int, OnigSyntaxType)}
 * and {@link vexmar.OnigPattern#compile(String, int, OnigSyntaxType)} are rewritten first, so that
 * under the built-in syntaxes that have those escapes:
 * <ul>
 * <li>{@code \xHH} (two hex digits) is code point U+00HH, as in java.util.regex;</li>
 * <li>{@code \0n}, {@code \0nn} and {@code \0mnn} (m at most 3) are the octal code point, as in
 *     java.util.regex, and {@code \0} alone is U+0000 (java.util.regex refuses it);</li>
 * <li>under Ruby, Perl and Perl-NG syntax, {@code \nnn} with two or three octal digits that
 *     cannot be a back-reference (the pattern has fewer parentheses than the number) is the octal
 *     code point, as those syntaxes document; {@code \1} to {@code \9} are always back-references,
 *     and under the Java syntax {@code \101} is left to the engine (java.util.regex reads it as
 *     back-reference 1 and "01");</li>
 * <li>{@code \x{H...}} works under the Java syntax too.</li>
 * </ul>
 * Nothing inside {@code \Q...\E}, comments, or under a syntax record of the caller's is changed.
 * The natives ({@code onig_new} and the others) keep the engine's reading.
 */
package vexmar;
