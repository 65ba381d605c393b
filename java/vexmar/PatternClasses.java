package vexmar;

import static vexmar.OnigSyntaxType.ONIG_SYN_BACKSLASH_ESCAPE_IN_CC;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP2_CCLASS_SET_OP;
import static vexmar.OnigSyntaxType.ONIG_SYN_OP_POSIX_BRACKET;

/**
 * The character classes of {@link PatternReader}'s walk, as the engine reads them: nested classes,
 * POSIX brackets (a {@code [:} only where a {@code :]} closes it before the class ends), escapes in
 * a class, and under the Java syntax java.util.regex's quotes and its literal {@code -} after a set.
 */
abstract class PatternClasses extends PatternEscapes {
    PatternClasses(String pattern, int options, OnigSyntaxType syntax, int escape, boolean rewrite) {
        super(pattern, options, syntax, escape, rewrite);
    }

    /**
     * A class whose {@code [} ends at {@code i}, nested classes included (without recursion, so
     * that deep nesting cannot exhaust the stack).
     */
    final void characterClass() {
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
            } else if (Character.isHighSurrogate((char) c) && !Character.isSupplementaryCodePoint(c)) {
                loneHighSurrogateInClass((char) c);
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
}
