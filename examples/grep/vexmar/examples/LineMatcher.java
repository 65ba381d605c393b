package vexmar.examples;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Pattern;
import vexmar.OnigException;
import vexmar.OnigRegex;
import vexmar.OnigRegion;
import vexmar.OnigSyntaxType;
import vexmar.examples.Grep.Options;
import vexmar.examples.Grep.UsageException;

/**
 * The patterns compiled into one regex, searched over UTF-8 lines in a byte buffer at byte offsets.
 *
 * <p>Where the pattern cannot tell a line from a run of lines (no string anchors, no look-around),
 * many lines are searched in one call and only a match that runs past its line's end is checked on
 * that line alone; otherwise each line is searched on its own. A line with ill-formed UTF-8, which
 * the engine refuses, is searched one well-formed run at a time, the runs inside the line told that
 * they do not begin or end it.
 */
final class LineMatcher implements AutoCloseable {
    private static final int SYN_OP_VBAR_ALT = 1 << 10;
    private static final int SYN_OP_ESC_VBAR_ALT = 1 << 11;
    private static final int SYN_OP_LPAREN_SUBEXP = 1 << 12;
    private static final int SYN_OP_ESC_LPAREN_SUBEXP = 1 << 13;
    private static final int SYN_OP_DECIMAL_BACKREF = 1 << 16;
    private static final int SYN_OP_ESC_W_WORD = 1 << 18;
    private static final int SYN_OP_ESC_LTGT_WORD_BEGIN_END = 1 << 19;
    private static final int SYN_OP_ESC_B_WORD_BOUND = 1 << 20;
    private static final int SYN_OP_ESC_S_WHITE_SPACE = 1 << 21;
    private static final int SYN_OP2_QMARK_GROUP_EFFECT = 1 << 1;
    private static final int SYN_OP2_ESC_GNU_BUF_ANCHOR = 1 << 15;

    /** GNU grep's word constituents: letters, digits and the underscore. */
    private static final String WORD_CHAR = "[[:alnum:]_]";

    private static final int RUN_INSIDE_START = OnigRegex.ONIG_OPTION_NOTBOL | OnigRegex.ONIG_OPTION_NOT_BEGIN_STRING;
    private static final int RUN_INSIDE_END = OnigRegex.ONIG_OPTION_NOTEOL | OnigRegex.ONIG_OPTION_NOT_END_STRING;

    /** An inline option group that turns an option off, such as Perl's (?-m) or (?i-m:...). */
    private static final Pattern OPTION_OFF = Pattern.compile("\\(\\?[A-Za-z]*-");

    /** Bounds of the bytes one multi-line search takes: grown while nothing matches, shrunk after a match. */
    private static final int MIN_SPAN = 1 << 10;
    private static final int MAX_SPAN = 1 << 20;

    private final OnigRegex regex;
    private final OnigSyntaxType ownSyntax;
    private final OnigRegion region = new OnigRegion();
    private final boolean manyLinesAtOnce;
    private final byte eol;
    private int span = MIN_SPAN;

    /** The last match found, as buffer indices. */
    int matchStart;
    int matchEnd;
    /** The line of the last {@link #nextMatchingLine}: its start and the index of its end of line (or the limit). */
    int lineStart;
    int lineEnd;

    private LineMatcher(OnigRegex regex, OnigSyntaxType ownSyntax, boolean manyLinesAtOnce, byte eol) {
        this.regex = regex;
        this.ownSyntax = ownSyntax;
        this.manyLinesAtOnce = manyLinesAtOnce;
        this.eol = eol;
    }

    static LineMatcher compile(Options o) throws UsageException {
        byte eol = o.nullData ? 0 : (byte) '\n';
        if (o.patterns.isEmpty()) {
            return new LineMatcher(null, null, false, eol);
        }
        OnigSyntaxType syntax = o.fixed ? OnigSyntaxType.RUBY : o.syntax;
        List<String> patterns = new ArrayList<>();
        boolean safe = !o.nullData;
        for (String p : o.patterns) {
            patterns.add(o.fixed ? quote(p) : p);
            safe &= o.fixed || !seesPastItsLine(p);
        }
        OnigSyntaxType own = null;
        if (o.gnuEscapes && !o.fixed) {
            // GNU grep's extended syntax: POSIX's, with \w \W \s \S \b \B \< \> \` \' and back-references.
            own = syntax.copy();
            own.onig_set_syntax_op(own.onig_get_syntax_op() | SYN_OP_DECIMAL_BACKREF | SYN_OP_ESC_W_WORD
                    | SYN_OP_ESC_LTGT_WORD_BEGIN_END | SYN_OP_ESC_B_WORD_BOUND | SYN_OP_ESC_S_WHITE_SPACE);
            own.onig_set_syntax_op2(own.onig_get_syntax_op2() | SYN_OP2_ESC_GNU_BUF_ANCHOR);
            syntax = own;
        }
        String pattern;
        if (patterns.size() == 1 && !o.wordRegexp && !o.lineRegexp) {
            pattern = patterns.get(0);
        } else {
            int op = syntax.onig_get_syntax_op();
            String open;
            String close;
            if ((op & SYN_OP_LPAREN_SUBEXP) != 0) {
                open = "(";
                close = ")";
            } else if ((op & SYN_OP_ESC_LPAREN_SUBEXP) != 0) {
                open = "\\(";
                close = "\\)";
            } else {
                throw new UsageException("-w, -x and several patterns need a syntax with groups");
            }
            String alt = (op & SYN_OP_VBAR_ALT) != 0 ? "|" : (op & SYN_OP_ESC_VBAR_ALT) != 0 ? "\\|" : null;
            if (alt == null && patterns.size() > 1) {
                throw new UsageException("several patterns need a syntax with alternation");
            }
            StringBuilder sb = new StringBuilder();
            for (String p : patterns) {
                if (sb.length() > 0) {
                    sb.append(alt);
                }
                sb.append(open).append("?:").append(p).append(close);
            }
            String body = open + "?:" + sb + close;
            if (o.lineRegexp) {
                pattern = "^" + body + "$";
            } else if (o.wordRegexp) {
                pattern = open + "?<!" + WORD_CHAR + close + body + open + "?!" + WORD_CHAR + close;
            } else {
                pattern = body;
            }
            // The wrapper's (?:...) and look-around: a copy of the syntax that has them.
            if ((syntax.onig_get_syntax_op2() & SYN_OP2_QMARK_GROUP_EFFECT) == 0) {
                if (own == null) {
                    own = syntax.copy();
                }
                own.onig_set_syntax_op2(own.onig_get_syntax_op2() | SYN_OP2_QMARK_GROUP_EFFECT);
                syntax = own;
            }
        }
        int option = o.ignoreCase ? OnigRegex.ONIG_OPTION_IGNORECASE : OnigRegex.ONIG_OPTION_NONE;
        if (o.nullData) {
            // A record may hold newlines, which . matches in GNU grep -z.
            option |= OnigRegex.ONIG_OPTION_MULTILINE;
        } else {
            // A line has no newline inside, so $ means its end in every syntax; with the option it
            // also means a line's end inside a run of lines, which the multi-line search needs.
            option |= OnigRegex.ONIG_OPTION_NEGATE_SINGLE_LINE;
        }
        try {
            return new LineMatcher(OnigRegex.compile(pattern, option, syntax), own, safe, eol);
        } catch (RuntimeException e) {
            if (own != null) {
                own.close();
            }
            throw e;
        }
    }

    /** The pattern as a literal in Ruby syntax. */
    static String quote(String literal) {
        StringBuilder sb = new StringBuilder(literal.length() + 8);
        for (int i = 0; i < literal.length(); i++) {
            char c = literal.charAt(i);
            if ("\\^$.|?*+()[]{}-#/ ".indexOf(c) >= 0) {
                sb.append('\\');
            }
            sb.append(c);
        }
        return sb.toString();
    }

    /**
     * Whether a pattern may look at text beyond the line it matches in: string anchors, look-around,
     * absent groups or an inline option that may turn single-line mode back on. Erring on the side of
     * yes only costs speed.
     */
    private static boolean seesPastItsLine(String p) {
        for (String s : new String[] {"\\A", "\\z", "\\Z", "\\G", "\\`", "\\'", "(?=", "(?!", "(?<=", "(?<!",
                "(?~", "(?^"}) {
            if (p.contains(s)) {
                return true;
            }
        }
        return OPTION_OFF.matcher(p).find();
    }

    boolean matchesNothing() {
        return regex == null;
    }

    /**
     * Finds the first line at or after {@code from} (a line start) and before {@code limit} that has a
     * match; sets {@link #lineStart} and {@link #lineEnd}.
     */
    boolean nextMatchingLine(ByteBuffer b, int from, int limit) {
        if (regex == null) {
            return false;
        }
        if (!manyLinesAtOnce) {
            return nextMatchingLineEach(b, from, limit);
        }
        int searchFrom = from;
        while (from < limit) {
            int end = from + span >= limit ? limit : Bytes.indexOf(b, eol, from + span, limit);
            int next = end < limit ? end + 1 : limit;
            // The text keeps its last end of line, for ^ on an empty last line; a match after it is in
            // no line.
            int r = search(b, from, next, 0, OnigRegex.ONIG_OPTION_NONE);
            if (r == next - from && next > from && b.get(next - 1) == eol) {
                r = OnigRegex.ONIG_MISMATCH;
            }
            if (r == OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
                if (nextMatchingLineEach(b, from, next)) {
                    return true;
                }
                from = next;
                continue;
            }
            if (r < 0) {
                span = Math.min(span * 2, MAX_SPAN);
                from = next;
                continue;
            }
            lineStart = Bytes.lineStart(b, eol, from + r, from);
            lineEnd = Bytes.indexOf(b, eol, from + r, limit);
            if (matchEnd <= lineEnd || inLine(b, lineStart, lineEnd, lineStart)) {
                span = Math.max(MIN_SPAN, Math.min(2 * (lineStart - searchFrom), MAX_SPAN));
                return true;
            }
            from = lineEnd + 1;
        }
        return false;
    }

    private boolean nextMatchingLineEach(ByteBuffer b, int from, int limit) {
        while (from < limit) {
            int end = Bytes.indexOf(b, eol, from, limit);
            if (inLine(b, from, end, from)) {
                lineStart = from;
                lineEnd = end;
                return true;
            }
            from = end < limit ? end + 1 : limit;
        }
        return false;
    }

    /**
     * Finds the first match starting at or after {@code at} in the line {@code [start, end)}, the
     * line alone being the text; sets {@link #matchStart} and {@link #matchEnd}.
     */
    boolean inLine(ByteBuffer b, int start, int end, int at) {
        if (regex == null) {
            return false;
        }
        int r = search(b, start, end, at - start, OnigRegex.ONIG_OPTION_NONE);
        if (r != OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
            return r >= 0;
        }
        int run = start;
        while (run < end) {
            int runEnd = Utf8.wellFormedEnd(b, run, end);
            if (runEnd >= at) {
                int option = (run > start ? RUN_INSIDE_START : 0) | (runEnd < end ? RUN_INSIDE_END : 0);
                int r2 = search(b, run, runEnd, Math.max(at, run) - run, option);
                if (r2 >= 0) {
                    return true;
                }
            }
            run = Utf8.malformedEnd(b, runEnd, end);
        }
        return false;
    }

    /**
     * Searches the text {@code b[from, to)} from {@code from + start}.
     *
     * @return the match's offset in the text, -1 for none, or ONIGERR_INVALID_WIDE_CHAR_VALUE
     * @throws OnigException for any other engine error
     */
    private int search(ByteBuffer b, int from, int to, int start, int option) {
        b.position(from);
        int length = to - from;
        int r = regex.onig_search(b, length, start, length, region, option);
        if (r >= 0) {
            matchStart = from + r;
            matchEnd = from + region.end(0);
        } else if (r != OnigRegex.ONIG_MISMATCH && r != OnigRegex.ONIGERR_INVALID_WIDE_CHAR_VALUE) {
            throw new OnigException(r, OnigRegex.onig_error_code_to_str(r, null));
        }
        return r;
    }

    @Override
    public void close() {
        region.close();
        if (regex != null) {
            regex.close();
        }
        if (ownSyntax != null) {
            ownSyntax.close();
        }
    }
}
