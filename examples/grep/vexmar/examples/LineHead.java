package vexmar.examples;

import java.nio.charset.StandardCharsets;
import vexmar.examples.Grep.Options;

/**
 * What GNU grep prints before a line and around a file name: the name (then ':' or '-', or a NUL
 * with -Z), the line number and byte offset (padded with -T), a tab (-T), in colour when asked.
 */
final class LineHead {
    /** Digits of the largest offset GNU grep allows, its width for -T when the input's size is unknown. */
    private static final int UNKNOWN_SIZE_WIDTH = Long.toString(Long.MAX_VALUE).length();

    private final Options o;
    private final Output out;
    private final Colors colors;
    private boolean names;
    private String label;
    private int width;

    LineHead(Options o, Output out, Colors colors, boolean names) {
        this.o = o;
        this.out = out;
        this.colors = colors;
        this.names = names;
    }

    /** Whether lines are prefixed with the file name. */
    void names(boolean on) {
        names = on;
    }

    boolean names() {
        return names;
    }

    /**
     * Starts an input: its name, and its size in bytes (-1 when not a regular file) from which -T
     * pads numbers to the widest the input could need, as GNU grep does.
     */
    void input(String label, long size) {
        this.label = label;
        if (o.initialTab && (o.lineNumbers || o.byteOffset)) {
            // A file of n bytes has offsets up to n and line numbers up to n + 1.
            long largest = size < 0 ? -1 : o.lineNumbers ? size + 1 : size;
            width = largest < 0 ? UNKNOWN_SIZE_WIDTH : Long.toString(largest).length();
        } else {
            width = 0;
        }
    }

    /** The head of a selected (':') or context ('-') line, or of one match with -o; {@code empty}: nothing follows. */
    void line(long number, long offset, char sep, boolean empty) {
        if (names) {
            fileName();
            nameEnd(sep);
        }
        if (o.lineNumbers) {
            number(number, colors == null ? "" : colors.lineNumber);
            separator(sep);
        }
        if (o.byteOffset) {
            number(offset, colors == null ? "" : colors.byteOffset);
            separator(sep);
        }
        if (o.initialTab && (names || o.lineNumbers || o.byteOffset) && !empty) {
            out.write((byte) '\t');
        }
    }

    /** The head of -c's line. */
    void count() {
        if (names) {
            fileName();
            nameEnd(':');
        }
    }

    /** A name listed by -l or -L: a line of its own, or ended by a NUL with -Z. */
    void listed() {
        fileName();
        out.endLine(o.nullAfterName ? 0 : (byte) '\n');
    }

    private void nameEnd(char sep) {
        if (o.nullAfterName) {
            out.write((byte) 0);
        } else {
            separator(sep);
        }
    }

    /** The line between groups of context lines. */
    void groupSeparator(String text) {
        colored(colors == null ? "" : colors.separator, text.getBytes(StandardCharsets.UTF_8));
        out.write((byte) '\n');
    }

    private void number(long n, String sgr) {
        String digits = Long.toString(n);
        if (digits.length() < width) {
            digits = " ".repeat(width - digits.length()) + digits;
        }
        colored(sgr, digits.getBytes(StandardCharsets.US_ASCII));
    }

    private void fileName() {
        colored(colors == null ? "" : colors.fileName, label.getBytes(StandardCharsets.UTF_8));
    }

    private void separator(char sep) {
        colored(colors == null ? "" : colors.separator, new byte[] {(byte) sep});
    }

    /** Writes {@code text} in the colour {@code sgr}, or as it is when that is empty. */
    private void colored(String sgr, byte[] text) {
        if (sgr.isEmpty()) {
            out.write(text);
            return;
        }
        out.write(colors.start(sgr));
        out.write(text);
        out.write(colors.end());
    }
}
