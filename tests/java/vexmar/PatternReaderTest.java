package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Patterns read through compile() mean, under each syntax, what the engine means by them on UTF-8
 * text, and under the Java syntax what java.util.regex means: comments, extended mode, classes,
 * POSIX brackets, quotes, groups opened before an escape, as the engine tokenizes them.
 */
class PatternReaderTest {
    private static final OnigSyntaxType RUBY = OnigSyntaxType.RUBY;
    private static final OnigSyntaxType PERL = OnigSyntaxType.PERL;
    private static final OnigSyntaxType ONIGURUMA = OnigSyntaxType.ONIGURUMA;

    /** Syntax, pattern, subject: through compile() as the engine on UTF-8 (a scanner) reads it. */
    static Stream<Arguments> asTheEngineOnUtf8() {
        return Stream.of(
                // A '(?x' further on, or escaped, does not make an earlier '#' a comment.
                Arguments.of(RUBY, "#\\x41(?x:b)", "#Ab"),
                Arguments.of(RUBY, "\\(?x#\\x41", "(x#A x#A"),
                Arguments.of(RUBY, "(?:(?x) a # \\x42\n)#\\x41", "a#A aB"),
                Arguments.of(RUBY, "(?x) \\x41 # \\x42\n\\x43", "ACB"),
                Arguments.of(RUBY, "a(?x)b # \\x41\n|\\x41", "ab A"),
                // \10 before any group is octal: groups opened before it count, not all of them.
                Arguments.of(RUBY, "\\10((((((((((a))))))))))", "\ba"),
                Arguments.of(RUBY, "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "abcdefghijj abcdefghij\b"),
                Arguments.of(RUBY, "\\1000", "@0 \u0200"),
                // "[:" without ":]" before the class ends is a '[' and a ':'.
                Arguments.of(RUBY, "[[:\\x41]b:]", "xA:b"),
                Arguments.of(RUBY, "[[:alpha:]\\x31]+", "ab1-"),
                // The engine's octal escapes: \0 takes two digits more, a class three in all.
                Arguments.of(RUBY, "\\0377", "\u001f7\u00ff"),
                Arguments.of(RUBY, "\\0101", "\b1A"),
                Arguments.of(PERL, "\\0377", "\u001f7\u00ff"),
                Arguments.of(ONIGURUMA, "\\0101", "\b1A"),
                Arguments.of(RUBY, "[\\0101]+", "\b1A"),
                Arguments.of(RUBY, "\\101\\x4", "A\u0004"),
                // Byte escapes that spell UTF-8 are its code point.
                Arguments.of(RUBY, "\\xC3\\xA9", "\u00c3\u00a9 \u00e9"),
                Arguments.of(RUBY, "[\\xC3\\xA9]", "\u00c3\u00a9"),
                Arguments.of(PERL, "\\xF0\\x9F\\x98\\x80", "\uD83D\uDE00"),
                Arguments.of(RUBY, "\\303\\251", "\u00c3\u00a9 \u00e9"),
                Arguments.of(RUBY, "(?x) \\xC3 # a comment\n \\xA9(?#\\x41)", "\u00e9"),
                // Comments and quotes hide escapes; an escaped escape is no escape.
                Arguments.of(RUBY, "(?#\\x41)\\x41", "A"),
                Arguments.of(PERL, "\\Q\\x41\\E\\x41", "\\x41A"),
                Arguments.of(RUBY, "\\\\x41", "\\x41"));
    }

    @ParameterizedTest(name = "{1}")
    @MethodSource
    void asTheEngineOnUtf8(OnigSyntaxType syntax, String pattern, String subject) {
        List<String> expected = utf8Matches(pattern, syntax, subject);
        assertEquals(expected, compiledMatches(pattern, syntax, subject), pattern);
        assertEquals(expected, bulkMatches(pattern, syntax, subject), pattern + " findAll");
    }

    /** Pattern, subject: under the Java syntax as java.util.regex reads it. */
    static Stream<Arguments> asJavaUtilRegex() {
        return Stream.of(
                Arguments.of("#\\x41\\x00(?x:b)", "#A\u0000b"),
                Arguments.of("#\\x41(?x:b)", "#Ab"),
                Arguments.of("\\(?x#\\x41", "(x#A"),
                Arguments.of("[[:\\x41]b:]", "xA:b"),
                Arguments.of("\\0377", "\u00ff\u001f7"),
                Arguments.of("\\0101", "A\b1"),
                Arguments.of("[\\x41\\0102]+", "AB\b2"),
                Arguments.of("\\xC3\\xA9", "\u00c3\u00a9 \u00e9"),
                // The longest number of a group opened before it, then digits.
                Arguments.of("(a)\\12", "aa2 a\n"),
                Arguments.of("\\10((((((((((a))))))))))", "\ba a0"),
                Arguments.of("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "abcdefghijj"),
                Arguments.of("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\101", "abcdefghijj1 abcdefghijA"),
                // A group the pattern lacks: never matched, not refused.
                Arguments.of("\\101|b", "Ab"),
                Arguments.of("\\uD83D\\uDE00", "\uD83D\uDE00"),
                Arguments.of("\\x{1F600}", "\uD83D\uDE00"),
                Arguments.of("(?x) \\x41 # \\x42\n\\x43", "ACB"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void asJavaUtilRegex(String pattern, String subject) {
        List<String> expected = javaMatches(pattern, subject);
        assertEquals(expected, compiledMatches(pattern, OnigSyntaxType.JAVA, subject), pattern);
        assertEquals(expected, bulkMatches(pattern, OnigSyntaxType.JAVA, subject), pattern + " findAll");
    }

    /** Pattern, subject: constructs of java.util.regex that the engine spells otherwise. */
    static Stream<Arguments> javaConstructs() {
        String greek = "abc \u03b1\u03b2\u03b3 \u03c9\u1f00 \ud834\udd1e\u00e9\u0436";
        return Stream.of(
                // Blocks.
                Arguments.of("\\p{InGreek}+", greek),
                Arguments.of("\\p{InBasicLatin}+", greek),
                Arguments.of("\\p{InGreekandCoptic}+", greek),
                Arguments.of("\\p{InCyrillic}", greek),
                Arguments.of("\\P{InGreek}+", greek),
                Arguments.of("[\\p{InGreek}a]+", greek),
                Arguments.of("[^\\p{InGreek}\\s]+", greek),
                Arguments.of("\\p{blk=Greek}", greek),
                Arguments.of("\\p{InMusicalSymbols}", greek),
                // Is prefixes, and the other keywords.
                Arguments.of("\\p{IsL}+", greek),
                Arguments.of("\\p{IsLu}", "aB"),
                Arguments.of("\\p{IsLatin}+", greek),
                Arguments.of("\\p{IsGreek}+", greek),
                Arguments.of("\\p{IsAlphabetic}+", greek),
                Arguments.of("\\P{IsL}+", greek),
                Arguments.of("\\p{sc=Greek}+", greek),
                Arguments.of("\\p{gc=Ll}+", greek),
                // One-letter properties without braces.
                Arguments.of("\\pL+", greek),
                Arguments.of("\\PL+", greek),
                Arguments.of("[\\pL\\d]+", "ab1-c"),
                Arguments.of("\\pN", "a1"),
                // Latin-1, and the POSIX classes, which are ASCII-only in java.util.regex.
                Arguments.of("\\p{L1}+", "a\u00e9\u20ac"),
                Arguments.of("\\P{L1}", "a\u00e9\u20ac"),
                Arguments.of("\\p{Alpha}+", greek),
                Arguments.of("\\p{Lower}+", greek),
                Arguments.of("\\p{Punct}+", "a!-/b"),
                Arguments.of("[\\p{XDigit}x]+", "0xfG"),
                // (?u): Unicode case folding, the engine's own.
                Arguments.of("(?iu)\u03c3", "\u03a3"),
                Arguments.of("(?u)a", "a"),
                Arguments.of("(?iu:\u00e9)b", "\u00c9b"),
                Arguments.of("(?ui)x(?-u)y", "XY"),
                // A '-' after a class escape is a literal.
                Arguments.of("[\\w-#]+", "a-#b"),
                Arguments.of("[\\d-z]+", "1-z"),
                Arguments.of("[a\\s-]+", "a -"),
                // Quotes in a class.
                Arguments.of("[\\Q]-[\\E]+", "a]-[b"),
                Arguments.of("[a\\Q^\\\\E]+", "a^\\b"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource
    void javaConstructs(String pattern, String subject) {
        asJavaUtilRegex(pattern, subject);
    }

    /**
     * A scanner reads a pattern with its syntax's escape character: {@code %G} under a record whose
     * escape is '%' is the anchor, so its answer from an earlier position is not reused.
     */
    @Test
    void theScannerReadsTheRecordsEscapeCharacter() {
        try (OnigSyntaxType percent = OnigSyntaxType.RUBY.copy()) {
            assertEquals(0, percent.onig_set_meta_char(OnigSyntaxType.ONIG_META_CHAR_ESCAPE, '%'));
            String subject = "ba";
            for (String pattern : new String[] {"%Ga", "%G(?:a)|x", "[\\]%Ga"}) {
                try (OnigScanner scanner = new OnigScanner(new String[] {pattern}, 0, percent)) {
                    for (int position = 0; position <= subject.length(); position++) {
                        assertEquals(fresh(pattern, percent, subject, position),
                                ScannerTest.describe(scanner.findNextMatch(subject, position)), pattern + " from " + position);
                    }
                }
            }
        }
    }

    /**
     * Under java.util.regex's flags named groups count among the groups opened before a
     * back-reference, as there: {@code (?<a>x)\1} refers to the named group.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"(?<a>x)\\1", "(?<a>x)(y)\\2", "(?<a>x)\\10", "(?<a>(?<b>x))\\2y", "(?<a>x)\\k<a>\\1"})
    void namedGroupsUnderJavaFlags(String pattern) {
        String subject = "xx xyy xx0 xxy xxx";
        assertEquals(javaMatches(pattern, subject), collected(found -> {
            try (OnigPattern p = OnigPattern.compile(pattern)) {
                OnigMatcher m = p.matcher(subject);
                while (m.find()) {
                    found.add(m.start() + "-" + m.end());
                }
            }
        }));
    }

    /**
     * Syntax, pattern, subject, whether the pattern calls itself as a whole, and matches() on the
     * subject. matches() wraps a pattern as {@code (?:pattern)\z} unless it calls group 0, which
     * the wrapper would change ({@code a\g<0>?b} would match "ab" only); a call written otherwise
     * must not escape that, and one that is no call (escaped, in a class, a comment or a quote)
     * must not stop it: {@code a|ab} unwrapped takes "a" and fails on "ab".
     */
    static Stream<Arguments> wholePatternCalls() {
        OnigSyntaxType perlNg = OnigSyntaxType.PERL_NG;
        return Stream.of(
                Arguments.of(RUBY, "a\\g<0>?b", "aabb", true, true),
                Arguments.of(RUBY, "a\\g'0'?b", "aabb", true, true),
                Arguments.of(RUBY, "a\\g<00>?b", "aabb", true, true),
                Arguments.of(RUBY, "a\\g<-1>?b", "aabb", true, true),
                Arguments.of(RUBY, "(a\\g<-2>?b)", "aabb", true, true),
                Arguments.of(RUBY, "(a\\g<-1>?b)", "aabb", false, true),
                // The syntax has Perl's calls; the engine here compiles (?R) without matching it as one.
                Arguments.of(perlNg, "a(?R)?b", "ab", true, true),
                Arguments.of(RUBY, "a|ab[\\g<0>]?", "ab", false, true),
                Arguments.of(RUBY, "a|ab(?#\\g<0>)", "ab", false, true),
                Arguments.of(RUBY, "a|ab(?:\\\\g<0>)?", "ab", false, true),
                Arguments.of(RUBY, "(?x)a|ab# \\g<0>", "ab", false, true),
                Arguments.of(perlNg, "a|ab(?:\\Q(?R)\\E)?", "ab", false, true),
                Arguments.of(perlNg, "a|ab[(?0)]?", "ab", false, true));
    }

    @ParameterizedTest(name = "{1}")
    @MethodSource
    void wholePatternCalls(OnigSyntaxType syntax, String pattern, String subject, boolean calls, boolean matches) {
        assertEquals(calls, PatternReader.callsWholePattern(pattern, 0, syntax));
        try (OnigPattern compiled = OnigPattern.compile(pattern, 0, syntax)) {
            assertEquals(matches, compiled.matcher(subject).matches());
            assertEquals(calls, compiled.anchored() == null);
        }
    }

    /** A record's call of group 0 is read with the record's escape character. */
    @Test
    void aRecordsWholePatternCall() {
        try (OnigSyntaxType percent = OnigSyntaxType.RUBY.copy()) {
            assertEquals(0, percent.onig_set_meta_char(OnigSyntaxType.ONIG_META_CHAR_ESCAPE, '%'));
            assertEquals(true, PatternReader.callsWholePattern("a%g<0>?b", 0, percent));
            assertEquals(false, PatternReader.callsWholePattern("a%%g<0>?b\\g<0>", 0, percent));
            try (OnigPattern compiled = OnigPattern.compile("a%g<0>?b", 0, percent)) {
                assertEquals(true, compiled.matcher("aabb").matches());
            }
        }
    }

    /** A scanner's answer with nothing remembered. */
    private static String fresh(String pattern, OnigSyntaxType syntax, String subject, int position) {
        try (OnigScanner scanner = new OnigScanner(new String[] {pattern}, 0, syntax)) {
            return ScannerTest.describe(scanner.findNextMatch(subject, position));
        }
    }

    /** What a way of matching finds, added to a list. */
    private interface Collector {
        void collect(List<String> found);
    }

    /** The matches a collector finds as "start-end", or the engine's refusal. */
    private static List<String> collected(Collector collector) {
        List<String> found = new ArrayList<>();
        try {
            collector.collect(found);
        } catch (OnigException refused) {
            return List.of("refused " + refused.getCode());
        }
        return found;
    }

    /** Every match, each search from the end of the last (one char on after an empty one), of the engine on UTF-8. */
    static List<String> utf8Matches(String pattern, OnigSyntaxType syntax, String subject) {
        return collected(found -> {
            try (OnigScanner scanner = new OnigScanner(new String[] {pattern}, 0, syntax)) {
                int position = 0;
                while (position <= subject.length()) {
                    OnigScannerMatch m = scanner.findNextMatch(subject, position);
                    if (m == null) {
                        break;
                    }
                    found.add(m.start(0) + "-" + m.end(0));
                    position = m.end(0) > m.start(0) ? m.end(0) : m.start(0) + 1;
                }
            }
        });
    }

    static List<String> compiledMatches(String pattern, OnigSyntaxType syntax, String subject) {
        return collected(found -> {
            try (OnigPattern p = OnigPattern.compile(pattern, 0, syntax)) {
                OnigMatcher m = p.matcher(subject);
                while (m.find()) {
                    found.add(m.start() + "-" + m.end());
                }
            }
        });
    }

    static List<String> bulkMatches(String pattern, OnigSyntaxType syntax, String subject) {
        return collected(found -> {
            try (OnigRegex regex = OnigRegex.compile(pattern, 0, syntax)) {
                for (OnigMatch m : regex.findAll(subject)) {
                    found.add(m.start() + "-" + m.end());
                }
            }
        });
    }

    static List<String> javaMatches(String pattern, String subject) {
        List<String> found = new ArrayList<>();
        Matcher m = Pattern.compile(pattern).matcher(subject);
        while (m.find()) {
            found.add(m.start() + "-" + m.end());
        }
        return found;
    }
}
