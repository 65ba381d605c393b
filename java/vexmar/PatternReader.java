package vexmar;

import static vexmar.OnigSyntaxType.ONIG_SYN_BACKSLASH_ESCAPE_IN_CC;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ASTERISK_CALLOUT_NAME;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_CCLASS_SET_OP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_C_BAR_CONTROL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_K_KEEP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_M_BAR_META;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_CAPITAL_Q_QUOTE;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_GNU_BUF_ANCHOR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_ESC_U_HEX4;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_INEFFECTIVE_ESCAPE;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_OPTION_PERL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_BRACE_CALLOUT_CONTENTS;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_CAPITAL_P_NAME;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_GROUP_EFFECT;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_LPAREN_IF_ELSE;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_QMARK_PERL_SUBEXP_CALL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ASTERISK_ZERO_INF;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_BRACE_INTERVAL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_BRACKET_CC;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_DECIMAL_BACKREF;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_DOT_ANYCHAR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_AZ_BUF_ANCHOR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_CAPITAL_G_BEGIN_ANCHOR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_C_CONTROL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_LPAREN_SUBEXP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_OCTAL3;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_O_BRACE_OCTAL;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_X_BRACE_HEX8;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_ESC_X_HEX2;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_LINE_ANCHOR;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_LPAREN_SUBEXP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_PLUS_ONE_INF;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_POSIX_BRACKET;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_QMARK_ZERO_ONE;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_VBAR_ALT;

import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;

/**
 * The one reader of pattern text on the Java side. It walks a pattern once, token by token as the
 * engine's parser does for the syntax in use: the syntax's escape character, {@code \Q...\E}
 * where the syntax has it, {@code (?#...)} comments, extended-mode {@code #} comments only where
 * extended mode is on (the compile options, the syntax's own, a scoped {@code (?x:...)}, or an
 * isolated {@code (?x)} up to the end of the group around it), character classes with POSIX
 * brackets and nested classes, and the number of capture groups opened before each position.
 * From that one walk it answers:
 * <ul>
 * <li>{@link #rewrite}: the pattern with the escapes that the engine reads as bytes rewritten into
 *     code points, for a compile on UTF-16 text;</li>
 * <li>{@link #twinUnsafe}: whether a compile for UTF-8 text may match otherwise;</li>
 * <li>{@link #scannerKind}: whether it holds {@code \G} or {@code \K};</li>
 * <li>{@link #quote}: the literal pattern for a text.</li>
 * </ul>
 *
 * <p>What an escape means: under {@link OnigSyntaxType#JAVA} what it means to java.util.regex
 * ({@code \xHH} is U+00HH, {@code \0mnn} is octal with up to three digits, {@code \nn} is the
 * longest back-reference to a group opened before it, then digits); under every other syntax what
 * it means to the engine on UTF-8 text ({@code \0nn} has at most two digits, {@code \nnn} is octal
 * unless that many groups were opened before it, and byte escapes that together spell a
 * well-formed UTF-8 sequence are its code point). A byte escape of 0x80 or more that spells no
 * well-formed sequence, which the engine on UTF-8 refuses or never matches, is U+00HH as in
 * java.util.regex.
 */
final class PatternReader {
    private static final int EXTEND = OnigRegex.ONIG_OPTION_EXTEND;
    /** The engine's "multiline": a dot matches a newline. */
    private static final int DOT_ALL = OnigRegex.ONIG_OPTION_MULTILINE;
    private static final int ERR_END_PATTERN_AT_ESCAPE = -104;

    private final String p;
    private final int n;
    private final int op;
    private final int op2;
    private final int behavior;
    /** The escape character, or -1 when the syntax has none. */
    private final int esc;
    private final int escLength;
    /** Escapes mean what they mean to java.util.regex, not to the engine. */
    private final boolean javaMeaning;
    /** The rewritten pattern; null when only reading. */
    private final StringBuilder out;
    private final boolean dontCapture;

    private int i;
    /** The options in effect at {@link #i}: {@link #EXTEND} and {@link #DOT_ALL}. */
    private int opts;
    /** The options of each open group's surroundings, restored when it closes. */
    private int[] scopes = new int[8];
    private int depth;
    /** Capture groups opened before {@link #i}. */
    private int groups;
    /** Back-references written for java.util.regex's reading: start and end in {@link #out}, number. */
    private int[] javaRefs = new int[0];
    private int javaRefCount;

    private boolean holdsG;
    private boolean holdsK;
    private boolean encodingDependent;
    private boolean dotStar;
    private boolean dotAllSeen;

    private PatternReader(String pattern, int options, OnigSyntaxType syntax, int escape, boolean rewrite) {
        p = pattern;
        n = pattern.length();
        op = syntax.onig_get_syntax_op();
        op2 = syntax.onig_get_syntax_op2();
        behavior = syntax.onig_get_syntax_behavior();
        esc = escape;
        escLength = escape < 0 ? 0 : Character.charCount(escape);
        javaMeaning = syntax.handle == OnigSyntaxType.JAVA.handle;
        out = rewrite ? new StringBuilder(n + 16) : null;
        int all = options | syntax.onig_get_syntax_options();
        dontCapture = (all & OnigRegex.ONIG_OPTION_DONT_CAPTURE_GROUP) != 0;
        opts = all & (EXTEND | DOT_ALL);
        dotAllSeen = (opts & DOT_ALL) != 0;
        run();
        if (out != null) {
            writeMissingJavaRefs();
        }
    }

    /** The escape character of a built-in syntax (-1 when its escape is switched off). */
    private static int builtInEscape(OnigSyntaxType syntax) {
        return (syntax.onig_get_syntax_op2() & ONIG_SYN_OP2_INEFFECTIVE_ESCAPE) != 0 ? -1 : '\\';
    }

    /**
     * @return {@code pattern} with the escapes that the engine reads as bytes (and, under the Java
     *         syntax, those it reads otherwise than java.util.regex) rewritten for a compile on
     *         UTF-16 text, or {@code pattern} itself when nothing changes. A pattern under a record
     *         of the caller's is left as written.
     */
    static String rewrite(String pattern, int options, OnigSyntaxType syntax) {
        if (!syntax.isBuiltIn() || (syntax.onig_get_syntax_op() & (ONIG_SYN_OP_ESC_X_HEX2 | ONIG_SYN_OP_ESC_OCTAL3)) == 0) {
            return pattern;
        }
        // Only escapes are rewritten, and under the Java syntax option groups too.
        if (pattern.indexOf('\\') < 0 && (syntax.handle != OnigSyntaxType.JAVA.handle || pattern.indexOf("(?") < 0)) {
            return pattern;
        }
        String rewritten = new PatternReader(pattern, options, syntax, builtInEscape(syntax), true).out.toString();
        return rewritten.equals(pattern) ? pattern : rewritten;
    }

    /**
     * True when a compile of {@code pattern} for UTF-8 text may match otherwise than its compile
     * for UTF-16 text: escapes of bytes (byte, control and meta escapes) or of surrogate code
     * points (which pair up only in UTF-16), the anchors {@code \A} and {@code \G} (the engine
     * optimises searches from them differently on the two encodings), a negated class nested in a
     * class, and a {@code .*} where a dot may match a newline (behind an assertion the engine's
     * optimisation of it gives up on UTF-16 text after the first position of a window that starts
     * inside the text, where on UTF-8 it goes on).
     *
     * @param syntax a built-in syntax
     */
    static boolean twinUnsafe(String pattern, int options, OnigSyntaxType syntax) {
        PatternReader r = new PatternReader(pattern, options, syntax, builtInEscape(syntax), false);
        return r.encodingDependent || (r.dotStar && r.dotAllSeen);
    }

    /** True when {@code pattern} holds escapes that mean otherwise on UTF-8 and UTF-16 text; see {@link #twinUnsafe}. */
    static boolean hasEncodingDependentEscapes(String pattern, int options, OnigSyntaxType syntax) {
        return new PatternReader(pattern, options, syntax, builtInEscape(syntax), false).encodingDependent;
    }

    /**
     * Whether {@code pattern} holds the anchor {@code \G} ({@link OnigScanner#HOLDS_G}) and the
     * keep {@code \K} ({@link OnigScanner#HOLDS_K}) as the engine reads them under {@code syntax}.
     *
     * @param escapes the escape characters found so far for {@code syntax} when it is a record of
     *        the caller's, shared by the patterns of one scanner
     */
    static byte scannerKind(String pattern, int options, OnigSyntaxType syntax, Map<Integer, Boolean> escapes) {
        if (pattern.indexOf('G') < 0 && pattern.indexOf('K') < 0) {
            return 0;
        }
        int escape = syntax.isBuiltIn() ? builtInEscape(syntax) : recordEscape(pattern, syntax, escapes);
        if (escape < 0) {
            return 0;
        }
        PatternReader r = new PatternReader(pattern, options, syntax, escape, false);
        return (byte) ((r.holdsG ? OnigScanner.HOLDS_G : 0) | (r.holdsK ? OnigScanner.HOLDS_K : 0));
    }

    /** A map for {@link #scannerKind}'s escape characters of one record. */
    static Map<Integer, Boolean> escapeCache() {
        return new HashMap<>();
    }

    /**
     * The escape character of a record of the caller's, which the engine gives no way to read
     * back, found among the characters of {@code pattern}: the engine refuses a pattern of the
     * escape character alone with "end pattern at escape", and no other one-character pattern so.
     * -1 when none of them is the escape character (then the pattern holds no escape).
     */
    private static int recordEscape(String pattern, OnigSyntaxType syntax, Map<Integer, Boolean> escapes) {
        for (int k = 0; k < pattern.length(); ) {
            int c = pattern.codePointAt(k);
            k += Character.charCount(c);
            Boolean known = escapes.get(c);
            if (known == null) {
                try (OnigRegex probe = new OnigRegex()) {
                    known = probe.onig_new(new String(Character.toChars(c)), 0, syntax, null) == ERR_END_PATTERN_AT_ESCAPE;
                }
                escapes.put(c, known);
            }
            if (known) {
                return c;
            }
        }
        return -1;
    }

    /**
     * Returns a pattern that, compiled under {@code syntax}, matches {@code s} literally; see
     * {@link OnigPattern#quote(String, OnigSyntaxType)}.
     */
    static String quote(String s, OnigSyntaxType syntax) {
        if (!syntax.isBuiltIn()) {
            throw new IllegalArgumentException("quote needs a built-in syntax: a record's escape character cannot be read");
        }
        int op = syntax.onig_get_syntax_op();
        int op2 = syntax.onig_get_syntax_op2();
        if ((op2 & ONIG_SYN_OP2_INEFFECTIVE_ESCAPE) != 0) {
            // ASIS: no operators, so the text is its own literal.
            return s;
        }
        if ((op2 & ONIG_SYN_OP2_ESC_CAPITAL_Q_QUOTE) != 0) {
            // \E cannot occur inside \Q...\E: close, escape it, and reopen.
            return "\\Q" + s.replace("\\E", "\\E\\\\E\\Q") + "\\E";
        }
        StringBuilder sb = new StringBuilder(s.length() * 2);
        for (int k = 0; k < s.length(); k++) {
            char c = s.charAt(k);
            if (isOperator(c, op)) {
                sb.append('\\');
            }
            sb.append(c);
        }
        return sb.toString();
    }

    /**
     * Whether {@code c} is an operator of a syntax with operator bits {@code op}, whose escaped
     * form is then a literal; the escape itself, {@code #} and white space (which extended mode
     * drops) always are.
     */
    private static boolean isOperator(char c, int op) {
        switch (c) {
            case '\\':
            case '#':
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case '\f':
            case 0x0B:
                return true;
            case '.':
                return (op & ONIG_SYN_OP_DOT_ANYCHAR) != 0;
            case '*':
                return (op & ONIG_SYN_OP_ASTERISK_ZERO_INF) != 0;
            case '+':
                return (op & ONIG_SYN_OP_PLUS_ONE_INF) != 0;
            case '?':
                return (op & ONIG_SYN_OP_QMARK_ZERO_ONE) != 0;
            case '{':
            case '}':
                return (op & ONIG_SYN_OP_BRACE_INTERVAL) != 0;
            case '|':
                return (op & ONIG_SYN_OP_VBAR_ALT) != 0;
            case '(':
            case ')':
                return (op & ONIG_SYN_OP_LPAREN_SUBEXP) != 0;
            case '[':
            case ']':
                return (op & ONIG_SYN_OP_BRACKET_CC) != 0;
            case '^':
            case '$':
                return (op & ONIG_SYN_OP_LINE_ANCHOR) != 0;
            default:
                return false;
        }
    }

    // ---- the walk ----

    private boolean has(int bit) {
        return (op & bit) != 0;
    }

    private boolean has2(int bit) {
        return (op2 & bit) != 0;
    }

    /** The char at {@code k}, or 0 past the end. */
    private char at(int k) {
        return k < n ? p.charAt(k) : 0;
    }

    private boolean isEscapeAt(int k) {
        return esc >= 0 && k < n && p.codePointAt(k) == esc;
    }

    private void copyTo(int end) {
        if (out != null) {
            out.append(p, i, end);
        }
        i = end;
    }

    private void run() {
        boolean escapeOutside = esc >= 0 && !has2(ONIG_SYN_OP2_INEFFECTIVE_ESCAPE);
        while (i < n) {
            int c = p.codePointAt(i);
            if (escapeOutside && c == esc) {
                escape();
            } else if (c == '(' && has(ONIG_SYN_OP_LPAREN_SUBEXP)) {
                openGroup(i + 1);
            } else if (c == ')' && has(ONIG_SYN_OP_LPAREN_SUBEXP)) {
                closeGroup();
                copyTo(i + 1);
            } else if (c == '[' && has(ONIG_SYN_OP_BRACKET_CC)) {
                copyTo(i + 1);
                characterClass();
            } else if (c == '#' && (opts & EXTEND) != 0) {
                int newline = p.indexOf('\n', i);
                copyTo(newline < 0 ? n : newline + 1);
            } else if (c == '.' && has(ONIG_SYN_OP_DOT_ANYCHAR) && at(i + 1) == '*' && has(ONIG_SYN_OP_ASTERISK_ZERO_INF)) {
                dotStar = true;
                copyTo(i + 1);
            } else {
                copyTo(i + Character.charCount(c));
            }
        }
    }

    private void setOptions(int options) {
        opts = options;
        dotAllSeen |= (options & DOT_ALL) != 0;
    }

    private void pushScope() {
        if (depth == scopes.length) {
            scopes = Arrays.copyOf(scopes, depth * 2);
        }
        scopes[depth++] = opts;
    }

    private void closeGroup() {
        if (depth > 0) {
            opts = scopes[--depth];
        }
    }

    /** A group opener whose {@code (} ends before {@code j}. */
    private void openGroup(int j) {
        if (at(j) == '*' && has2(ONIG_SYN_OP2_ASTERISK_CALLOUT_NAME)) {
            copyThrough(')', j);
            return;
        }
        if (at(j) != '?' || !has2(ONIG_SYN_OP2_QMARK_GROUP_EFFECT)) {
            if (!dontCapture) {
                groups++;
            }
            pushScope();
            copyTo(j);
            return;
        }
        int k = j + 1;
        char c = at(k);
        switch (c) {
            case '#':
                comment(k + 1);
                return;
            case '<':
                if (at(k + 1) == '=' || at(k + 1) == '!') {
                    pushScope();
                    copyTo(k + 2);
                    return;
                }
                if (has2(ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP)) {
                    capture(k);
                    return;
                }
                break;
            case '\'':
                if (has2(ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP)) {
                    capture(k);
                    return;
                }
                break;
            case 'P':
                if (has2(ONIG_SYN_OP2_QMARK_CAPITAL_P_NAME)) {
                    if (at(k + 1) == '<') {
                        capture(k + 1);
                        return;
                    }
                    if (at(k + 1) == '=' || at(k + 1) == '>') {
                        copyThrough(')', k);
                        return;
                    }
                }
                break;
            case '@':
                if (has2(ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY)) {
                    capture(k + 1);
                    return;
                }
                break;
            case '(':
                if (has2(ONIG_SYN_OP2_QMARK_LPAREN_IF_ELSE)) {
                    pushScope();
                    char d = at(k + 1);
                    if (Character.isDigit(d) || d == '<' || d == '\'' || d == '+' || d == '-') {
                        // A condition on a group, (?(1)...) or (?(<name>)...), opens no group of its own.
                        copyThrough(')', k + 1);
                    } else {
                        copyTo(k);
                    }
                    return;
                }
                break;
            case '{':
                if (has2(ONIG_SYN_OP2_QMARK_BRACE_CALLOUT_CONTENTS)) {
                    calloutContents(k);
                    return;
                }
                break;
            case '&':
            case 'R':
                if (has2(ONIG_SYN_OP2_QMARK_PERL_SUBEXP_CALL)) {
                    copyThrough(')', k);
                    return;
                }
                break;
            default:
                if (has2(ONIG_SYN_OP2_QMARK_PERL_SUBEXP_CALL)
                        && (isDigit(c) || (c == '+' || c == '-') && isDigit(at(k + 1)))) {
                    copyThrough(')', k);
                    return;
                }
                break;
        }
        if (c == '-' || isOptionLetter(c) || c == 'u' && javaMeaning) {
            options(k);
            return;
        }
        // (?: (?= (?! (?> (?~ and the rest: a group that captures nothing.
        pushScope();
        copyTo(k);
    }

    private void capture(int end) {
        groups++;
        pushScope();
        copyTo(end);
    }

    /** Copies through the first {@code c} at or after {@code from}, or to the end. */
    private void copyThrough(char c, int from) {
        int close = p.indexOf(c, from);
        copyTo(close < 0 ? n : close + 1);
    }

    /** A {@code (?#...)} comment whose text starts at {@code k}: the escape character escapes the next one. */
    private void comment(int k) {
        while (k < n && p.charAt(k) != ')') {
            k += isEscapeAt(k) ? escLength + 1 : 1;
        }
        copyTo(Math.min(n, k + 1));
    }

    /** {@code (?{...})}: contents in as many braces as open them, which may hold any character. */
    private void calloutContents(int k) {
        int braces = 0;
        while (at(k + braces) == '{') {
            braces++;
        }
        int run = 0;
        for (k += braces; k < n && run < braces; k++) {
            run = p.charAt(k) == '}' ? run + 1 : 0;
        }
        copyThrough(')', k);
    }

    private static boolean isOptionLetter(char c) {
        return "imsxWDSPyaICL".indexOf(c) >= 0;
    }

    /**
     * {@code (?imsx-imsx)} or {@code (?imsx-imsx:...)} with its letters from {@code k}. Under the
     * Java syntax java.util.regex's {@code u} (Unicode case folding, the engine's own) is dropped.
     */
    private void options(int k) {
        int o = opts;
        boolean on = true;
        StringBuilder kept = javaMeaning && out != null ? new StringBuilder() : null;
        boolean dropped = false;
        for (; k < n; k++) {
            char c = p.charAt(k);
            if (c == ')' || c == ':') {
                if (c == ':') {
                    pushScope();
                }
                // Isolated: in effect up to the end of the group around it.
                setOptions(o);
                if (dropped) {
                    boolean none = kept.length() == 0 || kept.toString().equals("-");
                    if (none) {
                        out.append("(?:").append(c == ')' ? ")" : "");
                    } else {
                        out.append("(?").append(kept, 0, kept.length() - (kept.charAt(kept.length() - 1) == '-' ? 1 : 0))
                                .append(c);
                    }
                    i = k + 1;
                } else {
                    copyTo(k + 1);
                }
                return;
            }
            if (c == 'u' && javaMeaning) {
                dropped = true;
                continue;
            }
            if (kept != null) {
                kept.append(c);
            }
            if (c == '-') {
                on = false;
            } else if (c == 'x') {
                o = on ? o | EXTEND : o & ~EXTEND;
            } else if (c == 's' && has2(ONIG_SYN_OP2_OPTION_PERL) || c == 'm' && !has2(ONIG_SYN_OP2_OPTION_PERL)) {
                o = on ? o | DOT_ALL : o & ~DOT_ALL;
            } else if (c == 'y' && at(k + 1) == '{') {
                int close = p.indexOf('}', k);
                if (kept != null) {
                    kept.append(p, k + 1, close < 0 ? n : close + 1);
                }
                k = close < 0 ? n : close;
            } else if (!isOptionLetter(c)) {
                // Not an option: the engine refuses the pattern; read on as a group.
                pushScope();
                copyTo(k);
                return;
            }
        }
        copyTo(n);
    }

    // ---- escapes ----

    /** The escape at {@code i}, outside a class. */
    private void escape() {
        int e = i + escLength;
        if (e >= n) {
            copyTo(n);
            return;
        }
        char c = p.charAt(e);
        switch (c) {
            case 'Q':
                if (has2(ONIG_SYN_OP2_ESC_CAPITAL_Q_QUOTE)) {
                    String end = new StringBuilder().appendCodePoint(esc).append('E').toString();
                    int close = p.indexOf(end, e + 1);
                    copyTo(close < 0 ? n : close + end.length());
                    return;
                }
                break;
            case '(':
                if (has(ONIG_SYN_OP_ESC_LPAREN_SUBEXP)) {
                    openGroup(e + 1);
                    return;
                }
                break;
            case ')':
                if (has(ONIG_SYN_OP_ESC_LPAREN_SUBEXP)) {
                    closeGroup();
                    copyTo(e + 1);
                    return;
                }
                break;
            case 'G':
                if (has(ONIG_SYN_OP_ESC_CAPITAL_G_BEGIN_ANCHOR)) {
                    holdsG = true;
                    encodingDependent = true;
                }
                break;
            case 'A':
                if (has(ONIG_SYN_OP_ESC_AZ_BUF_ANCHOR)) {
                    encodingDependent = true;
                }
                break;
            case '`':
                if (has2(ONIG_SYN_OP2_ESC_GNU_BUF_ANCHOR)) {
                    encodingDependent = true;
                }
                break;
            case 'K':
                if (has2(ONIG_SYN_OP2_ESC_CAPITAL_K_KEEP)) {
                    holdsK = true;
                }
                break;
            case 'x':
                hexEscape(e + 1, false);
                return;
            case 'u':
                if (has2(ONIG_SYN_OP2_ESC_U_HEX4)) {
                    unicodeEscape(e + 1);
                    return;
                }
                break;
            case 'p':
            case 'P':
                if (javaProperty(e)) {
                    return;
                }
                break;
            case 'o':
                if (has(ONIG_SYN_OP_ESC_O_BRACE_OCTAL) && at(e + 1) == '{') {
                    encodingDependent = true;
                }
                break;
            case '0':
                if (has(ONIG_SYN_OP_ESC_OCTAL3)) {
                    if (javaMeaning) {
                        javaOctal(e + 1);
                    } else {
                        octal(e + 1, 2, false);
                    }
                    return;
                }
                break;
            case 'c':
            case 'C':
            case 'M':
                if (isControl(e)) {
                    controlChain();
                    return;
                }
                break;
            default:
                if (c >= '1' && c <= '9') {
                    number(e);
                    return;
                }
                break;
        }
        copyTo(e + Character.charCount(p.codePointAt(e)));
    }

    /** The escape at {@code i}, inside a class. */
    private void classEscape() {
        int e = i + escLength;
        if (e >= n) {
            copyTo(n);
            return;
        }
        char c = p.charAt(e);
        if (c == 'x') {
            hexEscape(e + 1, true);
        } else if (c == 'u' && has2(ONIG_SYN_OP2_ESC_U_HEX4)) {
            unicodeEscape(e + 1);
        } else if (c == 'o' && has(ONIG_SYN_OP_ESC_O_BRACE_OCTAL) && at(e + 1) == '{') {
            encodingDependent = true;
            copyTo(e + 1);
        } else if (c == '0' && has(ONIG_SYN_OP_ESC_OCTAL3) && javaMeaning) {
            javaOctal(e + 1);
        } else if (c >= '0' && c <= '7' && has(ONIG_SYN_OP_ESC_OCTAL3)) {
            // In a class the digits are octal, three at most, the first one included.
            octal(e, 3, true);
        } else if ((c == 'c' || c == 'C' || c == 'M') && isControl(e)) {
            controlChain();
        } else if (!((c == 'p' || c == 'P') && javaProperty(e))) {
            copyTo(e + Character.charCount(p.codePointAt(e)));
        }
    }

    private boolean isControl(int e) {
        char c = p.charAt(e);
        return c == 'c' ? has(ONIG_SYN_OP_ESC_C_CONTROL)
                : at(e + 1) == '-' && (c == 'C' ? has2(ONIG_SYN_OP2_ESC_CAPITAL_C_BAR_CONTROL) : has2(ONIG_SYN_OP2_ESC_CAPITAL_M_BAR_META));
    }

    /** Copies a control or meta escape and the escapes it applies to as written: they name bytes. */
    private void controlChain() {
        encodingDependent = true;
        for (;;) {
            char c = p.charAt(i + escLength);
            copyTo(Math.min(n, i + escLength + (c == 'c' ? 1 : 2)));
            if (isEscapeAt(i) && i + escLength < n) {
                int e = i + escLength;
                char next = p.charAt(e);
                if ((next == 'c' || next == 'C' || next == 'M') && isControl(e)) {
                    continue;
                }
                copyTo(e + Character.charCount(p.codePointAt(e)));
            } else if (i < n) {
                copyTo(i + Character.charCount(p.codePointAt(i)));
            }
            return;
        }
    }

    /** {@code \x} with its digits from {@code k}. */
    private void hexEscape(int k, boolean inClass) {
        if (at(k) == '{' && has(ONIG_SYN_OP_ESC_X_BRACE_HEX8)) {
            int close = braceList(k + 1);
            if (close < 0) {
                encodingDependent = true;
                copyTo(k);
                return;
            }
            if (namesSurrogate(p.substring(k + 1, close))) {
                encodingDependent = true;
            }
            copyTo(close + 1);
            return;
        }
        if (!has(ONIG_SYN_OP_ESC_X_HEX2)) {
            copyTo(k);
            return;
        }
        if (at(k) == '{') {
            // \x{H...} under a syntax without it: java.util.regex's code point.
            int close = p.indexOf('}', k + 1);
            if (close > k + 1 && close - k - 1 <= 8 && allHex(k + 1, close)) {
                emit(Integer.parseUnsignedInt(p.substring(k + 1, close), 16), close + 1);
                return;
            }
        }
        int end = k;
        int value = 0;
        while (end < n && end < k + 2 && Character.digit(p.charAt(end), 16) >= 0 && p.charAt(end) < 0x80) {
            value = value * 16 + Character.digit(p.charAt(end), 16);
            end++;
        }
        // No digit at all is NUL to the engine.
        crudeByte(value, end, inClass);
    }

    /** The '}' that ends a list of hex code points starting at {@code k} as the engine reads {@code \x{...}}, or -1. */
    private int braceList(int k) {
        int digits = 0;
        boolean any = false;
        for (; k < n; k++) {
            char c = p.charAt(k);
            if (c == '}') {
                return any ? k : -1;
            }
            if (c < 0x80 && Character.digit(c, 16) >= 0) {
                if (++digits > 8) {
                    return -1;
                }
                any = true;
            } else if (c == ' ' || c == '\n' || c == '\t') {
                digits = 0;
            } else {
                return -1;
            }
        }
        return -1;
    }

    /** True when a list of hexadecimal code points names a surrogate, which pairs up only in UTF-16. */
    private static boolean namesSurrogate(String hexList) {
        for (String token : hexList.trim().split("\\s+")) {
            int code = Integer.parseUnsignedInt(token, 16);
            if (code >= Character.MIN_SURROGATE && code <= Character.MAX_SURROGATE) {
                return true;
            }
        }
        return false;
    }

    /** <code>&#92;uHHHH</code> with its digits from {@code k}. */
    private void unicodeEscape(int k) {
        if (k + 4 > n || !allHex(k, k + 4)) {
            copyTo(Math.min(n, k));
            return;
        }
        int cp = Integer.parseInt(p.substring(k, k + 4), 16);
        if (!Character.isSurrogate((char) cp)) {
            copyTo(k + 4);
            return;
        }
        int low = k + 4 + escLength + 1;
        if (javaMeaning && Character.isHighSurrogate((char) cp) && isEscapeAt(k + 4) && at(k + 4 + escLength) == 'u'
                && low + 4 <= n && allHex(low, low + 4)
                && Character.isLowSurrogate((char) Integer.parseInt(p.substring(low, low + 4), 16))) {
            // java.util.regex reads an escaped pair as its code point.
            emit(Character.toCodePoint((char) cp, (char) Integer.parseInt(p.substring(low, low + 4), 16)), low + 4);
            return;
        }
        encodingDependent = true;
        copyTo(k + 4);
    }

    /** java.util.regex's {@code \0n}, {@code \0nn} and {@code \0mnn} (m at most 3) with digits from {@code k}; {@code \0} alone is NUL. */
    private void javaOctal(int k) {
        int end = k;
        int value = 0;
        int max = at(k) >= '0' && at(k) <= '3' ? 3 : 2;
        while (end < n && end < k + max && isOctal(p.charAt(end))) {
            value = value * 8 + (p.charAt(end) - '0');
            end++;
        }
        emit(value, end);
    }

    /** The engine's octal byte escape, at most {@code digits} digits from {@code k}. */
    private void octal(int k, int digits, boolean inClass) {
        int end = k;
        int value = 0;
        while (end < n && end < k + digits && isOctal(p.charAt(end))) {
            value = value * 8 + (p.charAt(end) - '0');
            end++;
        }
        if (value >= 0x100) {
            // The engine refuses it: so be it.
            copyTo(end);
            return;
        }
        crudeByte(value, end, inClass);
    }

    /** {@code \nnn} outside a class, its first digit (1 to 9) at {@code d}. */
    private void number(int d) {
        int end = d;
        int number = 0;
        while (end < n && isDigit(p.charAt(end))) {
            number = Math.min(number * 10 + (p.charAt(end) - '0'), 100_000);
            end++;
        }
        boolean decimalBackref = has(ONIG_SYN_OP_DECIMAL_BACKREF);
        if (javaMeaning && decimalBackref) {
            javaReference(d, end, number);
            return;
        }
        if (decimalBackref && number <= 1000 && (number <= groups || number <= 9)) {
            copyTo(end);
            return;
        }
        char first = p.charAt(d);
        if (first == '8' || first == '9') {
            // Not a back-reference: an escaped digit.
            copyTo(d + 1);
        } else if (has(ONIG_SYN_OP_ESC_OCTAL3)) {
            octal(d, 3, false);
        } else {
            copyTo(d + 1);
        }
    }

    /**
     * java.util.regex's back-reference: the longest number of a group opened before it, one digit
     * at least; the digits after it are literals. Written so that the engine reads the same.
     */
    private void javaReference(int d, int engineEnd, int engineNumber) {
        int ref = p.charAt(d) - '0';
        int end = d + 1;
        while (end < n && isDigit(p.charAt(end)) && ref * 10 + (p.charAt(end) - '0') <= groups) {
            ref = ref * 10 + (p.charAt(end) - '0');
            end++;
        }
        int start = out == null ? 0 : out.length();
        if (end == engineEnd && (engineNumber <= groups || engineNumber <= 9)) {
            copyTo(end);
        } else {
            if (out != null) {
                out.append("(?:").appendCodePoint(esc).append(ref).append(')');
            }
            i = end;
        }
        if (out != null) {
            if (javaRefCount * 3 == javaRefs.length) {
                javaRefs = Arrays.copyOf(javaRefs, Math.max(12, javaRefs.length * 2));
            }
            javaRefs[javaRefCount * 3] = start;
            javaRefs[javaRefCount * 3 + 1] = out.length();
            javaRefs[javaRefCount * 3 + 2] = ref;
            javaRefCount++;
        }
    }

    /** A back-reference to a group the pattern does not have never matches in java.util.regex; the engine would refuse it. */
    private void writeMissingJavaRefs() {
        for (int k = javaRefCount - 1; k >= 0; k--) {
            if (javaRefs[k * 3 + 2] > groups) {
                // A group that never matches, which a quantifier may follow (it may not follow "(?!)").
                out.replace(javaRefs[k * 3], javaRefs[k * 3 + 1], "(?:(?!)a)");
            }
        }
    }

    /**
     * The byte escape spanning {@code [i, end)} with value {@code b}: a code point below 0x80;
     * under the engine's reading the lead of a UTF-8 sequence that the byte escapes after it
     * complete, and that sequence's code point; otherwise U+00HH.
     */
    private void crudeByte(int b, int end, boolean inClass) {
        int length = javaMeaning || b < 0xC2 || b > 0xF4 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        int cp = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
        int k = end;
        for (int m = 1; m < length; m++) {
            long next = byteEscapeAt(k, inClass);
            if (next < 0 || ((int) (next >>> 32) & 0xC0) != 0x80) {
                emit(b, end);
                return;
            }
            cp = cp << 6 | ((int) (next >>> 32) & 0x3F);
            k = (int) next;
        }
        int least = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0;
        if (length == 1 || cp < least || cp > Character.MAX_CODE_POINT
                || (cp >= Character.MIN_SURROGATE && cp <= Character.MAX_SURROGATE)) {
            emit(b, end);
        } else {
            emit(cp, k);
        }
    }

    /**
     * The value and end ({@code value << 32 | end}) of a byte escape at {@code k}, or -1; outside a
     * class past what the engine skips between tokens (white space and comments in extended mode,
     * {@code (?#...)}).
     */
    private long byteEscapeAt(int k, boolean inClass) {
        if (!inClass) {
            k = skipIgnored(k);
        }
        if (!isEscapeAt(k)) {
            return -1;
        }
        int e = k + escLength;
        char c = at(e);
        int end;
        int value = 0;
        if (c == 'x' && has(ONIG_SYN_OP_ESC_X_HEX2) && !(at(e + 1) == '{' && has(ONIG_SYN_OP_ESC_X_BRACE_HEX8))) {
            end = e + 1;
            while (end < n && end < e + 3 && p.charAt(end) < 0x80 && Character.digit(p.charAt(end), 16) >= 0) {
                value = value * 16 + Character.digit(p.charAt(end), 16);
                end++;
            }
        } else if (has(ONIG_SYN_OP_ESC_OCTAL3) && (inClass ? c >= '0' && c <= '7' : c == '0' || isOctalNumber(e))) {
            int from = inClass || c != '0' ? e : e + 1;
            int digits = inClass || c != '0' ? 3 : 2;
            end = from;
            while (end < n && end < from + digits && isOctal(p.charAt(end))) {
                value = value * 8 + (p.charAt(end) - '0');
                end++;
            }
            if (value >= 0x100) {
                return -1;
            }
        } else {
            return -1;
        }
        return (long) value << 32 | end;
    }

    /** The first position from {@code k} on that is not text the engine skips between tokens outside a class. */
    private int skipIgnored(int k) {
        while (k < n) {
            char c = p.charAt(k);
            if ((opts & EXTEND) != 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
                k++;
            } else if ((opts & EXTEND) != 0 && c == '#') {
                int newline = p.indexOf('\n', k);
                k = newline < 0 ? n : newline + 1;
            } else if (c == '(' && at(k + 1) == '?' && at(k + 2) == '#' && has(ONIG_SYN_OP_LPAREN_SUBEXP) && has2(ONIG_SYN_OP2_QMARK_GROUP_EFFECT)) {
                k += 3;
                while (k < n && p.charAt(k) != ')') {
                    k += isEscapeAt(k) ? escLength + 1 : 1;
                }
                k = Math.min(n, k + 1);
            } else {
                return k;
            }
        }
        return k;
    }

    /** True when the engine reads the digits at {@code d} (outside a class) as an octal escape, not a back-reference. */
    private boolean isOctalNumber(int d) {
        if (!isOctal(at(d)) || at(d) == '0') {
            return false;
        }
        int number = 0;
        for (int k = d; k < n && isDigit(p.charAt(k)); k++) {
            number = Math.min(number * 10 + (p.charAt(k) - '0'), 100_000);
        }
        return !(has(ONIG_SYN_OP_DECIMAL_BACKREF) && number <= 1000 && (number <= groups || number <= 9));
    }

    /**
     * Writes code point {@code cp} for the escape that spans {@code [i, end)}, in the first form the
     * syntax has: {@code \x{H}}, <code>&#92;uHHHH</code> (Basic Multilingual Plane), the character
     * itself when nothing can read it as syntax; otherwise, and for a surrogate, the escape as written.
     */
    private void emit(int cp, int end) {
        if (out == null) {
            if (end > i && cp >= 0) {
                // Only reading: what the text holds from here is as written.
                encodingDependent = true;
            }
            i = end;
            return;
        }
        if (cp < 0 || cp > Character.MAX_CODE_POINT || (cp >= Character.MIN_SURROGATE && cp <= Character.MAX_SURROGATE)) {
            copyTo(end);
        } else if (has(ONIG_SYN_OP_ESC_X_BRACE_HEX8)) {
            out.appendCodePoint(esc).append("x{").append(Integer.toHexString(cp).toUpperCase()).append('}');
            i = end;
        } else if (has2(ONIG_SYN_OP2_ESC_U_HEX4) && cp <= 0xFFFF) {
            appendU4(cp);
            i = end;
        } else if (cp >= 0x80 && readsAsItself(cp)) {
            out.appendCodePoint(cp);
            i = end;
        } else {
            copyTo(end);
        }
    }

    /** Writes <code>&#92;uHHHH</code> for a code point of the Basic Multilingual Plane. */
    private void appendU4(int cp) {
        out.appendCodePoint(esc).append('u');
        for (int shift = 12; shift >= 0; shift -= 4) {
            out.append(Character.toUpperCase(Character.forDigit((cp >> shift) & 0xF, 16)));
        }
    }

    /** True for a character outside ASCII that no syntax reads as anything but itself, even in extended mode. */
    private static boolean readsAsItself(int cp) {
        int type = Character.getType(cp);
        return !Character.isWhitespace(cp) && !Character.isSpaceChar(cp) && type != Character.CONTROL
                && type != Character.FORMAT && type != Character.UNASSIGNED && type != Character.PRIVATE_USE;
    }

    // ---- character classes ----

    /**
     * A class whose {@code [} ends at {@code i}, nested classes included (without recursion, so
     * that deep nesting cannot exhaust the stack).
     */
    private void characterClass() {
        boolean escapes = esc >= 0 && (behavior & ONIG_SYN_BACKSLASH_ESCAPE_IN_CC) != 0;
        int nesting = 1;
        classStart();
        // The last item was a set (a type, a property, a nested class), after which the engine
        // takes a '-' for a range it refuses, and java.util.regex for a literal.
        boolean afterSet = false;
        while (i < n) {
            int c = p.codePointAt(i);
            boolean set = false;
            if (c == ']') {
                copyTo(i + 1);
                if (--nesting == 0) {
                    return;
                }
                set = true;
            } else if (escapes && c == esc) {
                char e = at(i + escLength);
                if (javaMeaning && e == 'Q') {
                    classQuote();
                } else {
                    set = "wWdDsSpP".indexOf(e) >= 0 && e != 0;
                    classEscape();
                }
            } else if (c == '-' && afterSet && javaMeaning && at(i + 1) != ']') {
                if (out != null) {
                    out.appendCodePoint(esc).append('-');
                }
                i++;
            } else if (c == '[' && has(ONIG_SYN_OP_POSIX_BRACKET) && at(i + 1) == ':' && colonBracketAhead(i + 2)) {
                int end = posixBracketEnd(i + 2);
                // Not a bracket's name: the '[' is a literal.
                copyTo(end > 0 ? end : i + 1);
                set = end > 0;
            } else if (c == '[' && has2(ONIG_SYN_OP2_CCLASS_SET_OP)) {
                copyTo(i + 1);
                if (at(i) == '^') {
                    // A negated class inside a class, with negated types in it, matches otherwise
                    // on UTF-16 text than on UTF-8 text in the engine.
                    encodingDependent = true;
                }
                nesting++;
                classStart();
            } else {
                copyTo(i + Character.charCount(c));
            }
            afterSet = set;
        }
    }

    /** java.util.regex's {@code \Q...\E} in a class, which the engine lacks: each character as a literal. */
    private void classQuote() {
        String end = new StringBuilder().appendCodePoint(esc).append('E').toString();
        int from = i + escLength + 1;
        int close = p.indexOf(end, from);
        int to = close < 0 ? n : close;
        for (int k = from; k < to; ) {
            int cp = p.codePointAt(k);
            if (out != null) {
                writeClassCodePoint(cp);
            }
            k += Character.charCount(cp);
        }
        i = close < 0 ? n : close + end.length();
    }

    /** A code point in a class of the Java syntax: <code>&#92;uHHHH</code>, or itself beyond the Basic Multilingual Plane. */
    private void writeClassCodePoint(int cp) {
        if (cp <= 0xFFFF) {
            appendU4(cp);
        } else {
            out.appendCodePoint(cp);
        }
    }

    // ---- java.util.regex's properties (Java syntax) ----

    /**
     * Under the Java syntax, java.util.regex's {@code \p} or {@code \P} whose letter is at
     * {@code e}, written as the engine spells it: a block ({@code InGreek}, {@code blk=Greek}),
     * Latin-1 ({@code L1}) and the ASCII-only POSIX classes ({@code Alpha}, ...) as a class of their
     * ranges; an {@code Is} prefix, {@code sc=}, {@code gc=} dropped; a one-letter name without
     * braces ({@code \pL}) in braces. False, having written nothing, when the escape is not one
     * of those.
     */
    private boolean javaProperty(int e) {
        if (!javaMeaning) {
            return false;
        }
        boolean negated = p.charAt(e) == 'P';
        String name;
        int end;
        if (at(e + 1) == '{') {
            int close = p.indexOf('}', e + 2);
            if (close < 0) {
                return false;
            }
            name = p.substring(e + 2, close);
            end = close + 1;
        } else if (e + 1 < n && p.charAt(e + 1) < 0x80 && Character.isLetter(p.charAt(e + 1))) {
            name = p.substring(e + 1, e + 2);
            end = e + 2;
        } else {
            return false;
        }
        int[] ranges = JavaPropertyNames.ranges(name);
        if (out != null) {
            if (ranges != null) {
                out.append(negated ? "[^" : "[");
                for (int k = 0; k < ranges.length; k += 2) {
                    writeClassCodePoint(ranges[k]);
                    if (ranges[k + 1] != ranges[k]) {
                        out.append('-');
                        writeClassCodePoint(ranges[k + 1]);
                    }
                }
                out.append(']');
            } else {
                out.appendCodePoint(esc).append(negated ? 'P' : 'p').append('{').append(JavaPropertyNames.engineName(name)).append('}');
            }
        }
        i = end;
        return true;
    }

    /** After a class's {@code [}: its {@code ^}, and a {@code ]} right after, which is a literal. */
    private void classStart() {
        if (at(i) == '^') {
            copyTo(i + 1);
        }
        if (at(i) == ']') {
            copyTo(i + 1);
        }
    }

    /** Where the last look for a {@code :]} stopped, and what it found: a look from before there finds the same. */
    private int bracketLookEnd = -1;
    private boolean bracketLookFound;

    /** As the engine decides that {@code [:} opens a POSIX bracket: a {@code :]} comes before any unescaped {@code ]}. */
    private boolean colonBracketAhead(int k) {
        if (k < bracketLookEnd) {
            return bracketLookFound;
        }
        bracketLookFound = false;
        while (k < n) {
            char c = p.charAt(k);
            if (c == ':' && at(k + 1) == ']') {
                bracketLookFound = true;
                break;
            }
            if (c == ']') {
                break;
            }
            k += isEscapeAt(k) ? escLength + 1 : 1;
        }
        bracketLookEnd = k;
        return bracketLookFound;
    }

    private static final String[] POSIX_NAMES = {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower",
            "print", "punct", "space", "upper", "xdigit", "ascii", "word"};

    /** The end of a POSIX bracket whose name (after {@code [:}) starts at {@code k}, or -1 when it names none. */
    private int posixBracketEnd(int k) {
        if (at(k) == '^') {
            k++;
        }
        for (String name : POSIX_NAMES) {
            if (p.startsWith(name, k) && p.startsWith(":]", k + name.length())) {
                return k + name.length() + 2;
            }
        }
        return -1;
    }

    // ---- characters ----

    private static boolean isDigit(char c) {
        return c >= '0' && c <= '9';
    }

    private static boolean isOctal(char c) {
        return c >= '0' && c <= '7';
    }

    private boolean allHex(int from, int to) {
        for (int k = from; k < to; k++) {
            char c = p.charAt(k);
            if (c >= 0x80 || Character.digit(c, 16) < 0) {
                return false;
            }
        }
        return true;
    }
}
