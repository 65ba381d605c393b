package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/** OnigSyntaxType's operator bits are the engine's: each turns on the construct it names. */
class SyntaxBitsTest {
    private static final boolean OP = true;
    private static final boolean OP2 = false;

    /**
     * Base syntax, first or second set, bit, pattern, and a subject that the pattern matches whole
     * with the construct (without it, not); with a last false, the other way round.
     */
    private static final Object[][] BITS = {
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_DOT_ANYCHAR, "a.c", "abc"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_ASTERISK_ZERO_INF, "ab*", "abbb"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_PLUS_ONE_INF, "ab+", "abb"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_QMARK_ZERO_ONE, "ab?", "a"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_BRACE_INTERVAL, "a{2}", "aa"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_VBAR_ALT, "a|b", "b"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_LPAREN_SUBEXP, "(a)", "a"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_BRACKET_CC, "[ab]", "b"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_LINE_ANCHOR, "^a", "a"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_ESC_AZ_BUF_ANCHOR, "\\Aa", "a"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_ESC_D_DIGIT, "\\d", "5"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_ESC_W_WORD, "\\w", "x"},
        {OnigSyntaxType.RUBY, OP, OnigSyntaxType.ONIG_SYN_OP_QMARK_NON_GREEDY, "a+?", "aa", false},
        {OnigSyntaxType.GREP, OP, OnigSyntaxType.ONIG_SYN_OP_ESC_LPAREN_SUBEXP, "\\(a\\)", "a"},
        {OnigSyntaxType.GREP, OP, OnigSyntaxType.ONIG_SYN_OP_ESC_VBAR_ALT, "a\\|b", "b"},
        {OnigSyntaxType.JAVA, OP2, OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_Q_QUOTE, "\\Q.\\E", "."},
        {OnigSyntaxType.RUBY, OP2, OnigSyntaxType.ONIG_SYN_OP2_QMARK_GROUP_EFFECT, "(?:a)", "a"},
        {OnigSyntaxType.RUBY, OP2, OnigSyntaxType.ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP, "(?<n>a)", "a"},
        {OnigSyntaxType.RUBY, OP2, OnigSyntaxType.ONIG_SYN_OP2_ESC_K_NAMED_BACKREF, "(?<n>a)\\k<n>", "aa"},
        {OnigSyntaxType.JAVA, OP2, OnigSyntaxType.ONIG_SYN_OP2_ESC_U_HEX4, "\\u0041", "A"},
        {OnigSyntaxType.RUBY, OP2, OnigSyntaxType.ONIG_SYN_OP2_PLUS_POSSESSIVE_REPEAT, "a++a", "aa", false},
        {OnigSyntaxType.RUBY, OP2, OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY, "(?@a)", "a"},
        {OnigSyntaxType.PERL_NG, OP2, OnigSyntaxType.ONIG_SYN_OP2_QMARK_CAPITAL_P_NAME, "(?P<n>a)", "a"},
    };

    /** True when {@code pattern}, compiled with {@code syntax}, matches the whole of {@code subject}. */
    private static boolean matchesWhole(OnigSyntaxType syntax, String pattern, String subject) {
        OnigRegex regex = new OnigRegex();
        try (OnigRegion region = new OnigRegion()) {
            if (regex.onig_new(pattern, 0, syntax, null) != OnigRegex.ONIG_NORMAL) {
                return false;
            }
            return regex.onig_match(subject, subject.length(), 0, region, 0) == subject.length();
        } finally {
            if (regex.handle != 0) {
                regex.close();
            }
        }
    }

    @Test
    void eachBitTurnsOnItsConstruct() {
        List<String> wrong = new ArrayList<>();
        for (Object[] row : BITS) {
            OnigSyntaxType base = (OnigSyntaxType) row[0];
            boolean first = (Boolean) row[1];
            int bit = (Integer) row[2];
            String pattern = (String) row[3];
            String subject = (String) row[4];
            boolean construct = row.length < 6 || (Boolean) row[5];
            try (OnigSyntaxType with = base.copy(); OnigSyntaxType without = base.copy()) {
                if (first) {
                    with.onig_set_syntax_op(base.onig_get_syntax_op() | bit);
                    without.onig_set_syntax_op(base.onig_get_syntax_op() & ~bit);
                } else {
                    with.onig_set_syntax_op2(base.onig_get_syntax_op2() | bit);
                    without.onig_set_syntax_op2(base.onig_get_syntax_op2() & ~bit);
                }
                if (matchesWhole(with, pattern, subject) != construct
                        || matchesWhole(without, pattern, subject) == construct) {
                    wrong.add(Integer.toHexString(bit) + " " + pattern);
                }
            }
        }
        assertEquals(List.of(), wrong);
    }
}
