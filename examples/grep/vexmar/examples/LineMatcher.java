package vexmar.examples;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;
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
    private static final int SYN_OP2_QMARK_GROUP_EFFECT = 1 << 1;
    private static final int SYN_DIFFERENT_LEN_ALT_LOOK_BEHIND = 1 << 6;
    private static final int SYN_VARIABLE_LEN_LOOK_BEHIND = 1 << 11;
    private static final int SYN_NOT_NEWLINE_IN_NEGATIVE_CC = 1 << 20;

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
    /** The patterns' top-level branches each compiled alone, to find the longest match at a place; empty for none. */
    private final List<OnigRegex> branches;

    /** Branches beyond this many are not tried one by one. */
    private static final int MAX_BRANCHES = 64;
    private final OnigSyntaxType ownSyntax;
    private final OnigRegion region = new OnigRegion();
    private final boolean manyLinesAtOnce;
    /** The literal every match holds, or null. */
    private final Prefilter prefilter;
    private final byte eol;
    private int span = MIN_SPAN;

    /** The last match found, as buffer indices. */
    int matchStart;
    int matchEnd;
    /** The line of the last {@link #nextMatchingLine}: its start and the index of its end of line (or the limit). */
    int lineStart;
    int lineEnd;
    /** The line last found by searching it alone, or -1, its first match and the search that found it. */
    private int keptStart = -1;
    private int keptEnd;
    private int keptMatchStart;
    private int keptMatchEnd;
    private int keptFrom;
    private int keptLength;
    private int keptOption;
    /** The text and options of the last search. */
    private int searchedFrom;
    private int searchedLength;
    private int searchedOption;

    private LineMatcher(OnigRegex regex, List<OnigRegex> branches, OnigSyntaxType ownSyntax, boolean manyLinesAtOnce,
            byte eol, Prefilter prefilter) {
        this.regex = regex;
        this.branches = branches;
        this.prefilter = prefilter;
        this.ownSyntax = ownSyntax;
        this.manyLinesAtOnce = manyLinesAtOnce;
        this.eol = eol;
    }

    /**
     * @param matchesShown whether matches are printed (-o, --color): then the longest of the matches
     *     that start leftmost, as GNU grep prints them
     * @param warn takes GNU grep's warnings about -G and -E patterns
     */
    static LineMatcher compile(Options o, boolean matchesShown, Consumer<String> warn) throws UsageException {
        byte eol = o.nullData ? 0 : (byte) '\n';
        if (o.patterns.isEmpty()) {
            return new LineMatcher(null, List.of(), null, false, eol, null);
        }
        OnigSyntaxType syntax = o.fixed || o.gnu != null ? OnigSyntaxType.RUBY : o.syntax;
        List<String> patterns = new ArrayList<>();
        // Each pattern's top-level branches, matched alone to find the longest match at a place.
        List<String> branches = new ArrayList<>();
        boolean safe = !o.nullData;
        if (o.fixed) {
            for (String p : o.patterns) {
                patterns.add(quote(p));
            }
            branches.addAll(patterns);
        } else if (o.gnu != null) {
            List<String> warnings = new ArrayList<>();
            // As GNU grep, every invalid pattern is reported, by its file and line when it came from -f.
            List<String> errors = new ArrayList<>();
            int groups = 0;
            for (int k = 0; k < o.patterns.size(); k++) {
                String p = o.patterns.get(k);
                GnuRegex.Translation t;
                try {
                    t = GnuRegex.translate(p, o.gnu == Grep.GnuDialect.BASIC, o.nullData, groups, warnings);
                } catch (GnuRegex.PatternException e) {
                    // GNU grep reports a pattern given twice once, and a stack overflow without a place.
                    String origin = o.patternOrigins.get(k);
                    boolean placed = origin != null && !e.getMessage().equals("stack overflow");
                    if (o.patterns.indexOf(p) == k) {
                        errors.add(placed ? origin + ": " + e.getMessage() : e.getMessage());
                    }
                    continue;
                }
                groups += t.groups;
                patterns.add(t.pattern);
                safe &= !t.seesPastLine;
                if (t.branches.isEmpty()) {
                    branches.add(GnuRegex.translateAlone(p, o.gnu == Grep.GnuDialect.BASIC, o.nullData));
                } else {
                    branches.addAll(t.branches);
                }
            }
            warnings.forEach(warn);
            if (!errors.isEmpty()) {
                throw UsageException.badValue(String.join("\n" + Grep.NAME + ": ", errors));
            }
        } else {
            for (String p : o.patterns) {
                patterns.add(p);
                safe &= !seesPastItsLine(p);
            }
            branches.addAll(patterns);
        }
        OnigSyntaxType own = null;
        if (o.nullData && (syntax.onig_get_syntax_behavior() & SYN_NOT_NEWLINE_IN_NEGATIVE_CC) != 0) {
            // A record may hold newlines, and [^a] takes one in GNU grep -z.
            own = syntax.copy();
            own.onig_set_syntax_behavior(own.onig_get_syntax_behavior() & ~SYN_NOT_NEWLINE_IN_NEGATIVE_CC);
            syntax = own;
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
        List<OnigRegex> compiled = new ArrayList<>();
        try {
            if (patterns.size() > 1 && o.gnu == null && !o.fixed) {
                // Each pattern must be valid on its own: "[" and "]" must not join into one class.
                for (String p : patterns) {
                    OnigRegex.compile(p, option, syntax).close();
                }
            }
            Wrapper wrapper = new Wrapper(o, syntax, patterns.size());
            if (wrapper.syntax != syntax) {
                if (own != null) {
                    own.close();
                }
                own = wrapper.syntax;
                syntax = own;
            }
            OnigRegex regex = OnigRegex.compile(wrapper.wrap(patterns), option, syntax);
            compiled.add(regex);
            List<OnigRegex> alone = new ArrayList<>();
            // -x matches whole lines, so only one match can start at a place.
            if (matchesShown && !o.lineRegexp && branches.size() > 1 && branches.size() <= MAX_BRANCHES) {
                for (String b : branches) {
                    try {
                        OnigRegex one = OnigRegex.compile(wrapper.wrap(List.of(b)), option, syntax);
                        compiled.add(one);
                        alone.add(one);
                    } catch (RuntimeException e) {
                        // A branch that is not a pattern on its own (its back-reference is in another): not tried alone.
                    }
                }
            }
            // The literal is read with the escapes every other syntax has; in ASIS a backslash is itself.
            boolean asis = !o.fixed && o.gnu == null && o.syntax == OnigSyntaxType.ASIS;
            Prefilter prefilter = asis ? null : Prefilter.of(patterns, o.ignoreCase, o.wordRegexp || o.lineRegexp);
            return new LineMatcher(regex, alone, own, safe, eol, prefilter);
        } catch (RuntimeException e) {
            compiled.forEach(OnigRegex::close);
            if (own != null) {
                own.close();
            }
            throw e;
        }
    }

    /** How the patterns are joined into one, and wrapped for -w and -x, in a given syntax. */
    private static final class Wrapper {
        final OnigSyntaxType syntax;
        private final Options o;
        private final String open;
        private final String close;
        private final String alt;

        Wrapper(Options o, OnigSyntaxType syntax, int patterns) throws UsageException {
            this.o = o;
            int op = syntax.onig_get_syntax_op();
            if ((op & SYN_OP_LPAREN_SUBEXP) != 0) {
                open = "(";
                close = ")";
            } else if ((op & SYN_OP_ESC_LPAREN_SUBEXP) != 0) {
                open = "\\(";
                close = "\\)";
            } else if (patterns > 1 || o.wordRegexp || o.lineRegexp) {
                throw new UsageException("-w, -x and several patterns need a syntax with groups");
            } else {
                open = null;
                close = null;
            }
            alt = (op & SYN_OP_VBAR_ALT) != 0 ? "|" : (op & SYN_OP_ESC_VBAR_ALT) != 0 ? "\\|" : null;
            if (alt == null && patterns > 1) {
                throw new UsageException("several patterns need a syntax with alternation");
            }
            // The wrapper's (?:...) and look-around: a copy of the syntax that has them, and takes
            // the look-behind under -i, where a letter's folds differ in length.
            int lookBehind = SYN_DIFFERENT_LEN_ALT_LOOK_BEHIND | SYN_VARIABLE_LEN_LOOK_BEHIND;
            boolean wraps = patterns > 1 || o.wordRegexp || o.lineRegexp;
            if (wraps && ((syntax.onig_get_syntax_op2() & SYN_OP2_QMARK_GROUP_EFFECT) == 0
                    || o.wordRegexp && (syntax.onig_get_syntax_behavior() & lookBehind) != lookBehind)) {
                OnigSyntaxType copy = syntax.copy();
                copy.onig_set_syntax_op2(copy.onig_get_syntax_op2() | SYN_OP2_QMARK_GROUP_EFFECT);
                copy.onig_set_syntax_behavior(copy.onig_get_syntax_behavior() | lookBehind);
                this.syntax = copy;
            } else {
                this.syntax = syntax;
            }
        }

        String wrap(List<String> patterns) {
            if (patterns.size() == 1 && !o.wordRegexp && !o.lineRegexp) {
                return patterns.get(0);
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
                return "^" + body + "$";
            }
            if (o.wordRegexp) {
                return open + "?<!" + WORD_CHAR + close + body + open + "?!" + WORD_CHAR + close;
            }
            return body;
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
        if (prefilter != null) {
            return nextMatchingLineHolding(b, from, limit);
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

    /** Searches only the lines that hold the prefilter's literal, each on its own. */
    private boolean nextMatchingLineHolding(ByteBuffer b, int from, int limit) {
        while (from < limit) {
            int at = prefilter.find(b, from, limit);
            if (at < 0) {
                return false;
            }
            int start = Bytes.lineStart(b, eol, at, from);
            int end = Bytes.indexOf(b, eol, at, limit);
            if (prefilter.decides) {
                lineStart = start;
                lineEnd = end;
                return true;
            }
            if (inLine(b, start, end, start)) {
                found(start, end);
                return true;
            }
            from = end < limit ? end + 1 : limit;
        }
        return false;
    }

    /** A line found by searching it alone: its first match is kept for {@link #longestInLine}. */
    private void found(int start, int end) {
        lineStart = start;
        lineEnd = end;
        keptStart = start;
        keptEnd = end;
        keptMatchStart = matchStart;
        keptMatchEnd = matchEnd;
        keptFrom = searchedFrom;
        keptLength = searchedLength;
        keptOption = searchedOption;
    }

    /** Forgets the kept match: the buffer holds other text now. */
    void newText() {
        keptStart = -1;
    }

    private boolean nextMatchingLineEach(ByteBuffer b, int from, int limit) {
        while (from < limit) {
            int end = Bytes.indexOf(b, eol, from, limit);
            if (inLine(b, from, end, from)) {
                found(from, end);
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
     * As {@link #inLine}, the match then the longest of those that start where it starts: GNU grep
     * prints that one of {@code -e bb -e ccc -e cc}'s matches.
     */
    boolean longestInLine(ByteBuffer b, int start, int end, int at) {
        if (keptStart == start && keptEnd == end && at == start) {
            // The line's first match, as its search found it: not searched again.
            keptStart = -1;
            matchStart = keptMatchStart;
            matchEnd = keptMatchEnd;
            searchedFrom = keptFrom;
            searchedLength = keptLength;
            searchedOption = keptOption;
            return longest(b);
        }
        if (prefilter != null && prefilter.decides) {
            // The pattern is an ASCII literal: its matches are where the literal is, each as long.
            int found = at < end ? prefilter.find(b, at, end) : -1;
            if (found < 0) {
                return false;
            }
            matchStart = found;
            matchEnd = found + prefilter.length();
            return true;
        }
        return inLine(b, start, end, at) && longest(b);
    }

    /** Lengthens the last match to the longest of the branches' that start where it starts. */
    private boolean longest(ByteBuffer b) {
        int offset = matchStart - searchedFrom;
        for (OnigRegex branch : branches) {
            b.position(searchedFrom);
            int r = branch.onig_match(b, searchedLength, offset, null, searchedOption);
            if (r > matchEnd - matchStart) {
                matchEnd = matchStart + r;
            } else if (r < 0 && r != OnigRegex.ONIG_MISMATCH) {
                throw new OnigException(r, OnigRegex.onig_error_code_to_str(r, null));
            }
        }
        return true;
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
        searchedFrom = from;
        searchedLength = length;
        searchedOption = option;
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
        branches.forEach(OnigRegex::close);
        if (ownSyntax != null) {
            ownSyntax.close();
        }
    }
}
