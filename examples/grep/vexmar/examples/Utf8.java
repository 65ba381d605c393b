package vexmar.examples;

import java.nio.ByteBuffer;

/** Well-formed UTF-8 as the engine's validity check has it: no overlong forms, surrogates or values past U+10FFFF. */
final class Utf8 {
    private Utf8() {
    }

    /** The length of the well-formed character at {@code i}, or 0 when the bytes there are not one. */
    static int charLength(ByteBuffer b, int i, int end) {
        int c = b.get(i) & 0xFF;
        if (c < 0x80) {
            return 1;
        }
        int n;
        int lo = 0x80;
        int hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) {
                lo = 0xA0;
            } else if (c == 0xED) {
                hi = 0x9F;
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) {
                lo = 0x90;
            } else if (c == 0xF4) {
                hi = 0x8F;
            }
        } else {
            return 0;
        }
        if (i + n > end) {
            return 0;
        }
        int c1 = b.get(i + 1) & 0xFF;
        if (c1 < lo || c1 > hi) {
            return 0;
        }
        for (int k = 2; k < n; k++) {
            int ck = b.get(i + k) & 0xFF;
            if (ck < 0x80 || ck > 0xBF) {
                return 0;
            }
        }
        return n;
    }

    /** The end of the well-formed run that starts at {@code i}. */
    static int wellFormedEnd(ByteBuffer b, int i, int end) {
        while (i < end) {
            int n = charLength(b, i, end);
            if (n == 0) {
                break;
            }
            i += n;
        }
        return i;
    }

    /** The end of the ill-formed bytes that start at {@code i}: where a well-formed character starts. */
    static int malformedEnd(ByteBuffer b, int i, int end) {
        while (i < end && charLength(b, i, end) == 0) {
            i++;
        }
        return i;
    }

    static boolean wellFormed(ByteBuffer b, int from, int to) {
        int i = from;
        // ASCII eight bytes at a time: most lines are all of it.
        while (i + 8 <= to && (b.getLong(i) & 0x8080808080808080L) == 0) {
            i += 8;
        }
        return wellFormedEnd(b, i, to) == to;
    }
}
