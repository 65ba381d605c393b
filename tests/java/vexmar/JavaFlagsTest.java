package vexmar;

import static java.util.regex.Pattern.CANON_EQ;
import static java.util.regex.Pattern.CASE_INSENSITIVE;
import static java.util.regex.Pattern.COMMENTS;
import static java.util.regex.Pattern.DOTALL;
import static java.util.regex.Pattern.LITERAL;
import static java.util.regex.Pattern.MULTILINE;
import static java.util.regex.Pattern.UNICODE_CASE;
import static java.util.regex.Pattern.UNICODE_CHARACTER_CLASS;
import static java.util.regex.Pattern.UNIX_LINES;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;
import java.util.regex.MatchResult;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/** OnigPattern.compile(regex, flags) against java.util.regex with the same flags. */
class JavaFlagsTest {
    /** Pattern, flags, subject: each gives java.util.regex's matches, groups and matches() here. */
    private static final Object[][] SAME = {
        // No flag: plain groups capture beside named ones; ^ and $ anchor the text; ASCII classes.
        {"(?<key>\\w+)=(\\d+)", 0, "a=1 bb=22"},
        {"^\\w+@\\w+\\.\\w+$", 0, "not an address\nann@example.org"},
        {"^\\w+@\\w+\\.\\w+$", 0, "ann@example.org"},
        {"^a$", 0, "a\n"},
        {"a$", 0, "a\na\n"},
        {"a.b", 0, "a\nb a-b"},
        {"\\w+", 0, "h\u00E9llo"},
        {"\\d+", 0, "\u06634"},
        {"\\s", 0, "\u00A0 \u2003"},
        {"\\p{Alpha}+", 0, "a\u00E9b"},
        {"(?i)\u00E9", 0, "\u00C9"},
        {"(a)|(?<b>b)", 0, "ab"},
        {"(?<c>[ab])\\k<c>", 0, "aab bba"},
        {"\\x41\\u00e9\\0101\\x{1F44D}", 0, "A\u00e9A\uD83D\uDC4D"},
        {"\\R", 0, "a\r\nb\nc\u2028d\re\u0085"},
        {"\\X", 0, "e\u0301a\r\n\uD83D\uDC4D\uD83C\uDFFD"},
        // CASE_INSENSITIVE: ASCII letters only, unless with UNICODE_CASE.
        {"abc", CASE_INSENSITIVE, "xAbC"},
        {"[a-z]+", CASE_INSENSITIVE, "ABC"},
        {"\u00E9", CASE_INSENSITIVE, "\u00C9"},
        {"\u00E9", CASE_INSENSITIVE | UNICODE_CASE, "\u00C9"},
        {"k", CASE_INSENSITIVE | UNICODE_CASE, "\u212A"},
        {"\u00DF", CASE_INSENSITIVE | UNICODE_CASE, "ss \u00DF \u1E9E"},
        {"ss", CASE_INSENSITIVE | UNICODE_CASE, "\u00DF"},
        {"\u00DF", CASE_INSENSITIVE | UNICODE_CASE, "ss"},
        {"(a)\\1", CASE_INSENSITIVE, "aA"},
        // MULTILINE: ^ and $ at line ends (^ not after a final newline).
        {"^\\w+$", MULTILINE, "ab\ncd"},
        {"^", MULTILINE, "a\n"},
        {"$", MULTILINE, "a\nb\n"},
        {"(?m)^b", 0, "a\nb"},
        {"^b", MULTILINE | UNIX_LINES, "a\rb"},
        // DOTALL
        {"a.b", DOTALL, "a\nb"},
        {"(?s)a.b", 0, "a\nb"},
        {"a.*", DOTALL | MULTILINE, "xa\nb\nc"},
        // COMMENTS
        {"a b # a comment\n c", COMMENTS, "abc a b c"},
        {"(?x) a | b ", 0, "ab"},
        // LITERAL: metacharacters and escapes are text; case flags still count.
        {"a.b(", LITERAL, "axb( a.b("},
        {"a\\Eb\\Q", LITERAL, "a\\Eb\\Q"},
        {"^A.B$", LITERAL | CASE_INSENSITIVE, "x^a.b$"},
        {"a b", LITERAL | COMMENTS, "ab a b"},
        // UNICODE_CHARACTER_CLASS: Unicode classes, and case folding beyond ASCII.
        {"\\w+", UNICODE_CHARACTER_CLASS, "h\u00E9llo"},
        {"\\d", UNICODE_CHARACTER_CLASS, "\u0663"},
        {"\\s", UNICODE_CHARACTER_CLASS, "\u00A0 \u2003"},
        {"\u00E9", CASE_INSENSITIVE | UNICODE_CHARACTER_CLASS, "\u00C9"},
        // UNIX_LINES: only \n ends a line.
        {"a.b", UNIX_LINES, "a\rb"},
        {"^a$", UNIX_LINES, "a\n"},
    };

    private static String describe(MatchResult r, int groups) {
        StringBuilder sb = new StringBuilder().append(r.start()).append('-').append(r.end());
        for (int g = 1; g <= groups; g++) {
            sb.append(' ').append(r.start(g)).append('-').append(r.end(g));
        }
        return sb.toString();
    }

    /** Every match of a matcher of either kind, then whether it matches the whole text. */
    private static List<String> finds(MatchResult m, BooleanSupplier find, BooleanSupplier matches) {
        List<String> found = new ArrayList<>();
        while (find.getAsBoolean()) {
            found.add(describe(m, m.groupCount()));
        }
        found.add("matches " + matches.getAsBoolean());
        return found;
    }

    @Test
    void flagsMeanWhatTheyMeanInJavaUtilRegex() {
        List<String> differ = new ArrayList<>();
        for (Object[] row : SAME) {
            String regex = (String) row[0];
            int flags = (Integer) row[1];
            String subject = (String) row[2];
            Pattern j = Pattern.compile(regex, flags);
            try (OnigPattern p = OnigPattern.compile(regex, flags)) {
                assertEquals(flags, p.flags());
                OnigMatcher m = p.matcher(subject);
                Matcher jm = j.matcher(subject);
                List<String> expected = finds(jm, jm::find, jm::matches);
                List<String> actual = finds(m, m::find, m::matches);
                if (!expected.equals(actual) || j.matcher("").groupCount() != m.groupCount()) {
                    differ.add("/" + regex + "/ flags " + flags + " on \"" + subject + "\": " + expected + " vs " + actual);
                }
                assertEquals(j.matcher(subject).matches(), OnigPattern.matches(regex, subject, flags), regex);
            }
        }
        assertEquals(List.of(), differ, differ.size() + " of " + SAME.length + " differ");
    }

    @Test
    void groupsBesideNamedOnesCapture() {
        try (OnigPattern p = OnigPattern.compile("(?<key>\\w+)=(\\d+)")) {
            OnigMatcher m = p.matcher("size=42");
            assertTrue(m.find());
            assertEquals(2, m.groupCount());
            assertEquals("42", m.group(2));
            assertEquals("size", m.group("key"));
            m.close();
        }
        // The engine's entry keeps the engine's rule: under Ruby syntax only the named group captures.
        try (OnigPattern p = OnigPattern.compile("(?<key>\\w+)=(\\d+)", 0, OnigSyntaxType.RUBY)) {
            assertEquals(0, p.flags());
            assertEquals(1, p.matcher("size=42").groupCount());
        }
    }

    @Test
    void flagsAndOptionsAreDistinctEntries() {
        // 2 is CASE_INSENSITIVE to java.util.regex and ONIG_OPTION_EXTEND to the engine.
        assertEquals(CASE_INSENSITIVE, OnigRegex.ONIG_OPTION_EXTEND);
        try (OnigPattern flags = OnigPattern.compile("a b", CASE_INSENSITIVE);
                OnigPattern options = OnigPattern.compile("a b", OnigRegex.ONIG_OPTION_EXTEND, OnigSyntaxType.JAVA)) {
            assertTrue(flags.matcher("A B").matches());
            assertFalse(flags.matcher("ab").matches());
            assertTrue(options.matcher("ab").matches());
            assertTrue((flags.options() & OnigRegex.ONIG_OPTION_IGNORECASE) != 0);
            assertEquals(OnigRegex.ONIG_OPTION_EXTEND, options.options());
            assertEquals(OnigSyntaxType.JAVA, flags.syntax());
        }
        assertTrue(OnigPattern.matches("A.B", "a.b", LITERAL | CASE_INSENSITIVE));
        assertFalse(OnigPattern.matches("A.B", "axb", LITERAL | CASE_INSENSITIVE));
    }

    /** quote(text) writes what Pattern.quote writes, a literal under every combination of the flags. */
    @Test
    void quotedTextIsLiteralUnderTheFlags() {
        String[] texts = {"a.b*c", "(x|y)[z]{2}^$", "\\Q\\E\\", "# not a comment\n", "a b\tc", "?+\u00e9\uD83D\uDE00"};
        for (String text : texts) {
            for (int flags : new int[] {0, COMMENTS, CASE_INSENSITIVE | MULTILINE | DOTALL}) {
                assertTrue(OnigPattern.matches(OnigPattern.quote(text), text, flags), text + " flags " + flags);
            }
            assertEquals(java.util.regex.Pattern.quote(text), OnigPattern.quote(text), text);
        }
    }

    @Test
    void flagsJavaUtilRegexRefusesAreRefused() {
        for (int flags : new int[] {1 << 9, 1 << 31, -1, 0x1000}) {
            IllegalArgumentException java = assertThrows(IllegalArgumentException.class, () -> Pattern.compile("a", flags));
            IllegalArgumentException here = assertThrows(IllegalArgumentException.class,
                    () -> OnigPattern.compile("a", flags));
            assertEquals(java.getMessage(), here.getMessage());
        }
        // The engine has no canonical equivalence: refused rather than ignored.
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> OnigPattern.compile("a", CANON_EQ));
        assertTrue(e.getMessage().contains("CANON_EQ"), e.getMessage());
        assertThrows(NullPointerException.class, () -> OnigPattern.compile(null, LITERAL));
        // A refusal names the pattern as written, not its rewritten escapes.
        OnigException refused = assertThrows(OnigException.class, () -> OnigPattern.compile("\\x41(?<x", 0));
        assertEquals("\\x41(?<x", refused.getPattern());
        assertEquals(7, refused.getIndex());
    }
}
