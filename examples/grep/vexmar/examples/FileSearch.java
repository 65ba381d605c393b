package vexmar.examples;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import vexmar.OnigException;
import vexmar.examples.Grep.BinaryFiles;
import vexmar.examples.Grep.ListFiles;
import vexmar.examples.Grep.Options;

/**
 * Searches one input after another and prints what GNU grep prints: selected lines with their
 * context and "--" between groups, only the matches, counts or file names.
 */
final class FileSearch {
    /** What one input gave. */
    static final class Outcome {
        boolean selected;
        boolean binaryMatches;
        String error;
    }

    /** The size of GNU grep's reads. */
    private static final long GNU_READ_SIZE = 96 * 1024;

    private static final FileChannel STDIN = new FileInputStream(FileDescriptor.in).getChannel();

    private final Options o;
    private final LineMatcher matcher;
    private final Output out;
    private final Colors colors;
    private final LineHead head;
    private final byte eol;
    private final int after;
    private final int before;
    private final boolean printsLines;
    /** Whether a context option was given (-A, -B, -C, -NUM; 0 too): groups of lines then get "--" between them. */
    private final boolean separated;
    /** Whether a group of lines has been printed, from any file: the next one after a gap gets "--". */
    private boolean anyGroup;

    // The state of the current input; offsets are absolute unless named relative.
    private ByteBuffer b;
    private long base;
    private int limit;
    private long count;
    private boolean stop;
    private boolean nulSeen;
    /** Where the input turns binary: the start of the block of GNU grep's reading size that holds the first NUL. */
    private long binaryFrom;
    private boolean binaryMatched;
    private boolean linesWithheld;
    /** Just past the last line printed, or -1. */
    private long printedEnd;
    /** Just past the last line selected, from the input's start. */
    private long selectedEnd;
    private int pendingAfter;
    private long numberedAt;
    private long numberedLine;

    FileSearch(Options o, LineMatcher matcher, Output out, Colors colors, boolean names) {
        this.o = o;
        this.matcher = matcher;
        this.out = out;
        this.colors = colors;
        this.head = new LineHead(o, out, colors, names);
        this.eol = o.nullData ? 0 : (byte) '\n';
        this.printsLines = !o.countOnly && o.listFiles == ListFiles.NONE && !o.quiet;
        // -o's context lines are passed over silently, but still join groups, as in GNU grep.
        this.separated = o.after >= 0 || o.before >= 0 || o.context >= 0;
        this.after = printsLines ? o.afterLines() : 0;
        this.before = printsLines ? o.beforeLines() : 0;
    }

    /** Whether lines are prefixed with the file name. */
    void names(boolean on) {
        head.names(on);
    }

    /** Reports an input that could not be read at all: a count of 0, a name for -L. */
    void unreadable(String label) {
        reset(label, -1);
        finish(new Outcome());
    }

    /** @param size the input's size in bytes, -1 when unknown */
    private void reset(String label, long size) {
        head.input(label, size);
        count = 0;
        // -m 0 reads nothing, but the file still counts for -L.
        stop = o.maxCount == 0;
        selectedEnd = 0;
        nulSeen = false;
        binaryFrom = 0;
        binaryMatched = false;
        linesWithheld = false;
        printedEnd = -1;
        pendingAfter = 0;
        numberedAt = 0;
        numberedLine = 1;
    }

    /** Searches {@code path}, or standard input for null. */
    Outcome search(Path path, String label) throws IOException {
        reset(label, o.initialTab ? size(path) : -1);
        Outcome outcome = new Outcome();
        boolean skipped = false;
        // A file that cannot be opened gets no count, unlike one that fails later.
        Source opened = open(path);
        long origin = path == null ? stdinOrigin() : -1;
        try (Source source = opened) {
            long from = 0;
            long keep = 0;
            while ((!stop || pendingAfter > 0) && source.fill(keep, from, eol)) {
                b = source.buffer;
                matcher.newText();
                base = source.base;
                limit = source.limit;
                int start = (int) (from - base);
                // A NUL read but past the window's last whole line counts already, as in GNU grep's buffer.
                int read = source.readEnd();
                int nul = nulSeen || o.binaryFiles == BinaryFiles.TEXT || o.nullData ? read
                        : Bytes.indexOf(b, (byte) 0, start, read);
                if (nul < read) {
                    if (o.binaryFiles == BinaryFiles.WITHOUT_MATCH) {
                        skipped = true;
                        break;
                    }
                    nulSeen = true;
                    // GNU grep tells binary input a read (96 KiB) at a time: the lines of reads before
                    // the one with the NUL are text.
                    binaryFrom = (base + nul) / GNU_READ_SIZE * GNU_READ_SIZE;
                }
                if (!stop) {
                    searchWindow(start);
                }
                flushAfter(limit);
                if (o.lineNumbers) {
                    lineNumber(limit);
                }
                from = base + limit;
                keep = contextStart(limit);
            }
        } catch (OnigException e) {
            outcome.error = e.getDescription();
        } catch (IOException e) {
            outcome.error = Grep.reason(e);
        } finally {
            b = null;
        }
        if (origin >= 0 && o.maxCount > 0 && count >= o.maxCount) {
            settleStdin(origin, outcome);
        }
        if (skipped) {
            count = 0;
        }
        return finish(outcome);
    }

    /** Where standard input is read from when it is a regular file (it may be shared with a later command); else -1. */
    private static long stdinOrigin() {
        try {
            return Files.isRegularFile(Path.of("/dev/stdin")) ? STDIN.position() : -1;
        } catch (IOException | RuntimeException e) {
            return -1;
        }
    }

    /**
     * Leaves standard input just after the last selected line when -m's count was reached, as GNU
     * grep does, for a command that reads on.
     */
    private void settleStdin(long origin, Outcome outcome) {
        try {
            STDIN.position(origin + selectedEnd);
        } catch (IOException e) {
            if (outcome.error == null) {
                outcome.error = Grep.reason(e);
            }
        }
    }

    private Outcome finish(Outcome outcome) {
        outcome.selected = count > 0;
        if (o.quiet) {
            return outcome;
        }
        if (o.listFiles != ListFiles.NONE) {
            if ((count > 0) == (o.listFiles == ListFiles.MATCHING)) {
                head.listed();
            }
        } else if (o.countOnly) {
            head.count();
            out.write(Long.toString(count));
            out.endLine((byte) '\n');
        }
        outcome.binaryMatches = o.binaryFiles == BinaryFiles.BINARY && printsLines && (binaryMatched || linesWithheld);
        return outcome;
    }

    /** The size of a regular file, as GNU grep takes it for -T's widths; -1 for other input (a pipe, a terminal). */
    private static long size(Path path) {
        try {
            if (path != null) {
                return Files.isRegularFile(path) ? Files.size(path) : -1;
            }
            // A pipe's size reads as 0; an empty file prints no line, so 0 can stand for "not a file".
            long size = STDIN.size();
            return size > 0 ? size : -1;
        } catch (IOException e) {
            // Opening it reports the failure.
            return -1;
        }
    }

    private static Source open(Path path) throws IOException {
        if (path == null) {
            // Not System.in: the source buffers on its own.
            return new Source.Streamed(STDIN, false);
        }
        return new Source.Streamed(FileChannel.open(path, StandardOpenOption.READ), true);
    }

    /** The window's lines from {@code start} (relative), matched a run of lines at a time. */
    private void searchWindow(int start) {
        int p = start;
        while (p < limit && !stop) {
            boolean found = matcher.nextMatchingLine(b, p, limit);
            int lineStart = found ? matcher.lineStart : limit;
            int lineEnd = found ? matcher.lineEnd : limit;
            if (!o.invert) {
                if (!found) {
                    return;
                }
                select(lineStart, lineEnd);
            } else {
                selectAll(p, lineStart);
                if (!found) {
                    return;
                }
            }
            p = lineEnd < limit ? lineEnd + 1 : limit;
        }
    }

    /** Selects every line of {@code [from, to)}; counts them at once when nothing is printed. */
    private void selectAll(int from, int to) {
        if (!printsLines) {
            long n = Bytes.count(b, eol, from, to) + (to > from && b.get(to - 1) != eol ? 1 : 0);
            if (n == 0) {
                return;
            }
            if (o.countOnly && (o.maxCount < 0 || count + n < o.maxCount)) {
                count += n;
                selectedEnd = base + to;
                return;
            }
            // A line at a time from here: where the last one taken ends matters.
        }
        int p = from;
        while (p < to && !stop) {
            int end = Bytes.indexOf(b, eol, p, to);
            select(p, end);
            p = end < limit ? end + 1 : limit;
        }
    }

    /** Selects the line {@code [start, end)} (relative). */
    private void select(int start, int end) {
        count++;
        selectedEnd = base + (end < limit ? end + 1 : limit);
        if (o.maxCount >= 0 && count >= o.maxCount) {
            stop = true;
        }
        if (!printsLines) {
            if (!o.countOnly) {
                stop = true;
            }
            return;
        }
        if (nulSeen && base + start >= binaryFrom) {
            binaryMatched = true;
            stop = true;
            pendingAfter = 0;
            return;
        }
        flushAfter(start);
        long number = o.lineNumbers ? lineNumber(start) : 0;
        int first = start;
        int floor = printedEnd >= base ? (int) (printedEnd - base) : 0;
        int back = 0;
        while (back < before && first > floor) {
            first = Bytes.lineStart(b, eol, first - 1, floor);
            back++;
        }
        if (separated && anyGroup && printedEnd != base + first && o.groupSeparator != null) {
            head.groupSeparator(o.groupSeparator);
        }
        int p = first;
        for (int k = back; k > 0; k--) {
            int e = Bytes.indexOf(b, eol, p, start);
            printLine(p, e, number - k, false);
            p = e + 1;
        }
        printLine(start, end, number, true);
        pendingAfter = after;
    }

    /** Prints the lines owed as trailing context that start before {@code upTo} (relative). */
    private void flushAfter(int upTo) {
        while (pendingAfter > 0 && printedEnd >= base) {
            int s = (int) (printedEnd - base);
            if (s >= upTo || s >= limit) {
                return;
            }
            int e = Bytes.indexOf(b, eol, s, limit);
            printLine(s, e, o.lineNumbers ? lineNumber(s) : 0, false);
            pendingAfter--;
        }
    }

    /** Where the next window must start for the before-context of lines from {@code from} (relative). */
    private long contextStart(int from) {
        int floor = printedEnd >= base ? (int) Math.min(printedEnd - base, from) : 0;
        int first = from;
        for (int k = 0; k < before && first > floor; k++) {
            first = Bytes.lineStart(b, eol, first - 1, floor);
        }
        return base + first;
    }

    /** The number of the line that starts at {@code at} (relative), counting on from the last one asked for. */
    private long lineNumber(int at) {
        long abs = base + at;
        if (abs > numberedAt) {
            numberedLine += Bytes.count(b, eol, (int) (numberedAt - base), at);
            numberedAt = abs;
        }
        return numberedLine;
    }

    /** Prints a selected or context line; one with ill-formed UTF-8 is withheld unless the input is text. */
    private void printLine(int start, int end, long number, boolean selected) {
        printedEnd = base + (end < limit ? end + 1 : limit);
        anyGroup = true;
        // -o prints only matches, which never take in a malformed byte.
        if (!o.onlyMatching && o.binaryFiles != BinaryFiles.TEXT && !Utf8.wellFormed(b, start, end)) {
            linesWithheld = true;
            return;
        }
        char sep = selected ? ':' : '-';
        if (o.onlyMatching) {
            // The lines that match: the selected ones, or with -v the context, as in GNU grep.
            if (selected != o.invert) {
                forEachMatch(start, end, (ms, me) -> {
                    head.line(number, base + ms, sep, false);
                    if (colors != null) {
                        colored(colors.selectedMatch, ms, me);
                    } else {
                        out.write(b, ms, me);
                    }
                    out.endLine(eol);
                });
            }
            return;
        }
        head.line(number, base + start, sep, start == end);
        // The lines that match: the selected ones, or with -v the context.
        if (colors != null && selected != o.invert) {
            String sgr = selected ? colors.selectedMatch : colors.contextMatch;
            int[] written = {start};
            forEachMatch(start, end, (ms, me) -> {
                out.write(b, written[0], ms);
                colored(sgr, ms, me);
                written[0] = me;
            });
            out.write(b, written[0], end);
        } else {
            out.write(b, start, end);
        }
        out.endLine(eol);
    }

    private interface MatchSink {
        void accept(int start, int end);
    }

    /** The line's non-empty matches, left to right; after an empty match the search goes on a character later. */
    private void forEachMatch(int start, int end, MatchSink sink) {
        int at = start;
        while (at <= end && matcher.longestInLine(b, start, end, at)) {
            int ms = matcher.matchStart;
            int me = matcher.matchEnd;
            if (ms == me) {
                at = ms + (ms < end ? Math.max(1, Utf8.charLength(b, ms, end)) : 1);
                continue;
            }
            sink.accept(ms, me);
            at = me;
        }
    }

    private void colored(String sgr, int from, int to) {
        if (sgr.isEmpty()) {
            out.write(b, from, to);
            return;
        }
        out.write(colors.start(sgr));
        out.write(b, from, to);
        out.write(colors.end());
    }
}
