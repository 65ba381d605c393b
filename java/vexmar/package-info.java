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
 * and {@link vexmar.OnigPattern#compile(String, int, OnigSyntaxType)} are read as the engine
 * tokenizes them (comments, extended mode where it is on, classes, quotes, the groups opened
 * before an escape) and rewritten first, so that under the built-in syntaxes that have those
 * escapes an escape means, under {@link vexmar.OnigSyntaxType#JAVA}, what it means to
 * java.util.regex, and under the others what it means to the engine on UTF-8 text:
 * <ul>
 * <li>{@code \xHH} is code point U+00HH under the Java syntax; under the others byte escapes that
 *     together spell a UTF-8 sequence ({@code \xC3\xA9}) are its code point (é), and a byte
 *     below 0x80 is that code point. A byte of 0x80 or more that spells no UTF-8 sequence, which the
 *     engine on UTF-8 refuses or never matches, is U+00HH as in java.util.regex;</li>
 * <li>under the Java syntax {@code \0n}, {@code \0nn} and {@code \0mnn} (m at most 3) are the octal
 *     code point, and {@code \nn} is the longest back-reference to a group opened before it, the
 *     digits after it literals ({@code (a)\12} is group 1 and "2"); a back-reference to a group the
 *     pattern lacks never matches;</li>
 * <li>under the others, as the engine reads them, {@code \0} takes at most two octal digits more
 *     ({@code \0377} is U+001F and "7"), {@code \nnn} is a back-reference when at most nine or when
 *     that many groups were opened before it, else octal ({@code \101} is "A"), and in a class
 *     an octal escape has three digits at most;</li>
 * <li>{@code \0} alone is U+0000 (java.util.regex refuses it), and {@code \x{H...}} works under the
 *     Java syntax too.</li>
 * </ul>
 * Under the Java syntax compile() also writes java.util.regex's constructs in the engine's
 * spelling: block properties ({@code \p{InGreek}}, {@code \p{blk=Greek}}), {@code Is} prefixes and
 * the {@code sc=}, {@code gc=} keywords ({@code \p{IsL}}, {@code \p{IsLatin}}), one-letter names
 * without braces ({@code \pL}), {@code \p{L1}} and the POSIX classes ({@code \p{Alpha}}, ASCII
 * only as in java.util.regex), the flag {@code (?u)} (the engine's case folding is Unicode's
 * anyway), a {@code -} after a set in a class ({@code [\w-#]}) and {@code \Q...\E} in a class. What
 * stays different there: {@code \w}, {@code \d}, {@code \s} and {@code \b} are Unicode's (ASCII in
 * java.util.regex), {@code \h} is a letter and {@code \v} a vertical tab only, {@code (?-u)} changes nothing, {@code [[:alpha:]]} is a POSIX bracket, and
 * white space and {@code #} in a class are literals in extended mode.
 *
 * <p>A lone surrogate, in a pattern or a subject, is one character that matches only itself, as in
 * java.util.regex. The engine takes a lone high surrogate in a pattern only in a class, so compile()
 * writes one found elsewhere (as text, as <code>&#92;uD800</code>, or in a quote) as a class of its
 * escape, under every built-in syntax with classes.
 *
 * <p>Nothing else inside {@code \Q...\E} or comments, and nothing under a syntax record of the
 * caller's, is changed. The natives ({@code onig_new} and the others) keep the engine's reading.
 */
package vexmar;
