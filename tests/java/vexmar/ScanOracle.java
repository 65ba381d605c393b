package vexmar;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.function.IntConsumer;

/**
 * What the bulk scans (findAll, count, onig_scan_all, onig_scan_count) and the scanners must find,
 * worked out with loops of onig_search. Free of JUnit: {@link FuzzDriver} runs it in the fuzzer's
 * own JVM.
 */
final class ScanOracle {
    private ScanOracle() {
    }

    /**
     * Searches [start, end) of {@code s} again and again: each search starts where the previous
     * match ended, or one character further (a surrogate pair counting as one) when that match was
     * empty or did not end past where it was found (its begin can lie before that, by \K in a
     * look-behind). No position is tried twice, so no match is found twice, and every match found
     * is kept.
     *
     * @param region receives each match in turn
     * @param beforeSearch told the start of every search, before it runs
     * @return {0, then the begin and end of every group of every match, -1 for an unmatched group},
     *     or {the engine's error code} when a search fails
     */
    static int[] searchLoop(OnigRegex regex, String s, int start, int end, OnigRegion region,
            IntConsumer beforeSearch) {
        int groups = regex.onig_number_of_captures() + 1;
        List<Integer> bounds = new ArrayList<>();
        int p = start;
        for (;;) {
            beforeSearch.accept(p);
            int r = regex.onig_search(s, end, p, end, region, 0);
            if (r == OnigRegex.ONIG_MISMATCH) {
                break;
            }
            if (r < 0) {
                return new int[] {r};
            }
            for (int g = 0; g < groups; g++) {
                // a region shorter than the pattern's groups is a fault to report, not to throw over
                int b = g < region.count() ? region.begin(g) : OnigRegion.NOT_POSITION;
                int e = g < region.count() ? region.end(g) : OnigRegion.NOT_POSITION;
                bounds.add(b == OnigRegion.NOT_POSITION ? -1 : b);
                bounds.add(e == OnigRegion.NOT_POSITION ? -1 : e);
            }
            int matchEnd = region.end(0);
            if (matchEnd > end) {
                break; // a match past the window: the caller compares what was found up to it
            }
            if (matchEnd != region.begin(0) && matchEnd > r) {
                p = matchEnd;
            } else {
                int from = Math.max(matchEnd, r);
                if (from >= end) {
                    break;
                }
                boolean pair = Character.isHighSurrogate(s.charAt(from)) && from + 1 < end
                        && Character.isLowSurrogate(s.charAt(from + 1));
                p = from + (pair ? 2 : 1);
            }
        }
        int[] result = new int[1 + bounds.size()];
        for (int i = 0; i < bounds.size(); i++) {
            result[i + 1] = bounds.get(i);
        }
        return result;
    }

    /** A well-formed text's UTF-8 bytes, and the char index of each byte offset that starts a character. */
    static final class Utf8 {
        final String text;
        final byte[] bytes;
        private final int[] charOfByte;

        Utf8(String text) {
            this.text = text;
            bytes = text.getBytes(StandardCharsets.UTF_8);
            charOfByte = new int[bytes.length + 1];
            java.util.Arrays.fill(charOfByte, -1);
            int b = 0;
            for (int i = 0; i < text.length(); i = text.offsetByCodePoints(i, 1)) {
                charOfByte[b] = i;
                b += new String(Character.toChars(text.codePointAt(i))).getBytes(StandardCharsets.UTF_8).length;
            }
            charOfByte[bytes.length] = text.length();
        }

        /** Whether the text survives the trip to UTF-8 and back (no lone surrogate). */
        boolean wellFormed() {
            return text.equals(new String(bytes, StandardCharsets.UTF_8));
        }

        int byteOf(int index) {
            return text.substring(0, index).getBytes(StandardCharsets.UTF_8).length;
        }

        /** The byte offset where the character before byte offset {@code b} begins. */
        int previousStart(int b) {
            int p = b - 1;
            while (p > 0 && (bytes[p] & 0xC0) == 0x80) {
                p--;
            }
            return p;
        }

        /** The char index of byte offset {@code b}; -1 for -1, and {@code ~b} inside a character. */
        int charOf(int b) {
            if (b == OnigRegion.NOT_POSITION || b == -1) {
                return -1;
            }
            return b >= 0 && b < charOfByte.length && charOfByte[b] >= 0 ? charOfByte[b] : ~b;
        }
    }

    /** A scanner's answer as text: "index:begin-end,begin-end..." (char indices, -1 for a group that took no part), or "none". */
    static String describe(OnigScannerMatch m) {
        if (m == null) {
            return "none";
        }
        StringBuilder sb = new StringBuilder().append(m.index()).append(':');
        for (int g = 0; g <= m.groupCount(); g++) {
            sb.append(g > 0 ? "," : "").append(m.start(g)).append('-').append(m.end(g));
        }
        return sb.toString();
    }

    /**
     * What a scanner of {@code patterns} may answer from char index {@code position}: {@link #plain}
     * and {@link #led} are the same answer unless a pattern's search fails with an error.
     */
    static final class ScanAnswer {
        /**
         * Every pattern searched from the position, each to the end of the text: the first error
         * (in pattern order) when one fails, else the match that begins first, ties to the lowest
         * index; "none" when none matches.
         */
        final String plain;
        /**
         * As {@link #plain}, but a pattern whose search fails is searched again over the starts where
         * it could still win only (up to the best match of the others, before it for a higher index),
         * as a search of all patterns position by position tries them: an error counts only when it
         * comes before every match.
         */
        final String led;

        ScanAnswer(String plain, String led) {
            this.plain = plain;
            this.led = led;
        }

        boolean hasError() {
            return plain.startsWith("error") || led.startsWith("error");
        }

        boolean allows(String answer) {
            return plain.equals(answer) || led.equals(answer);
        }

        @Override
        public String toString() {
            return plain.equals(led) ? plain : plain + " (searched to the end) or " + led + " (position-led)";
        }
    }

    /**
     * The answer of onig_search of each of {@code patterns} (compiled by {@link OnigRegex#compile},
     * searched on the UTF-8 bytes as a scanner searches them) from char index {@code position} of
     * {@code text}: the match that begins first wins, ties to the lowest index.
     */
    static ScanAnswer scan(OnigRegex[] patterns, Utf8 text, int position, OnigRegion region) {
        int n = text.bytes.length;
        int from = text.byteOf(position);
        String[] answers = new String[patterns.length];
        int[] starts = new int[patterns.length];
        int firstError = -1;
        int best = -1;
        for (int i = 0; i < patterns.length; i++) {
            int r = patterns[i].onig_search(text.bytes, n, from, n, region, OnigRegex.ONIG_OPTION_NONE);
            starts[i] = r >= 0 ? region.begin(0) : -1;
            answers[i] = r >= 0 ? bounds(i, text, region) : r == OnigRegex.ONIG_MISMATCH ? "none" : "error " + r;
            if (r < 0 && r != OnigRegex.ONIG_MISMATCH && firstError < 0) {
                firstError = i;
            }
            if (r >= 0 && (best < 0 || starts[i] < starts[best])) {
                best = i;
            }
        }
        String plain = firstError >= 0 ? answers[firstError] : best >= 0 ? answers[best] : "none";
        String led = null;
        for (int i = 0; i < patterns.length && led == null; i++) {
            if (!answers[i].startsWith("error")) {
                continue;
            }
            if (best < 0) {
                led = answers[i];
                break;
            }
            int range = starts[best];
            if (i > best) {
                if (range == from) {
                    continue;
                }
                range = text.previousStart(range);
            }
            int r = patterns[i].onig_search(text.bytes, n, from, range, region, OnigRegex.ONIG_OPTION_NONE);
            if (r >= 0 && (region.begin(0) < starts[best] || (region.begin(0) == starts[best] && i < best))) {
                best = i;
                starts[i] = region.begin(0);
                answers[i] = bounds(i, text, region);
            } else if (r < 0 && r != OnigRegex.ONIG_MISMATCH) {
                led = "error " + r;
            }
        }
        if (led == null) {
            led = best >= 0 ? answers[best] : "none";
        }
        return new ScanAnswer(plain, led);
    }

    private static String bounds(int index, Utf8 text, OnigRegion region) {
        StringBuilder sb = new StringBuilder().append(index).append(':');
        for (int g = 0; g < region.count(); g++) {
            sb.append(g > 0 ? "," : "").append(text.charOf(region.begin(g))).append('-').append(text.charOf(region.end(g)));
        }
        return sb.toString();
    }
}
