package vexmartok;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;

import org.jcodings.specific.NonStrictUTF8Encoding;
import org.joni.Matcher;
import org.joni.Option;
import org.joni.Regex;
import org.joni.Region;
import org.joni.Syntax;
import org.joni.WarnCallback;
import org.joni.exception.JOniException;

/**
 * joni driven the way Eclipse TM4E drives it (org.eclipse.tm4e.core.internal.oniguruma): a line's
 * UTF-8 bytes made once per OnigString, each regex remembering its last result (reused on the same
 * string from an earlier or equal position while the match starts at or after it, never for a
 * pattern with \G), Ruby syntax, CAPTURE_GROUP, the non-strict UTF-8 encoding, a new Matcher per
 * search, and every group of the winner converted to char indices as TM4E's result does (an unset
 * group reads as 0-0 there).
 */
final class TmJoni {
    private TmJoni() {
    }

    /** A line: its UTF-8 bytes, and the char index of each byte made on first need. */
    static final class Str {
        final String text;
        final byte[] utf8;
        private int[] charOfByte;
        private boolean mapped;

        Str(String text) {
            this.text = text;
            this.utf8 = text.getBytes(StandardCharsets.UTF_8);
        }

        private void map() {
            if (utf8.length != text.length()) {
                charOfByte = new int[utf8.length];
                int chars = 0;
                for (int i = 0; i < utf8.length;) {
                    int n = NonStrictUTF8Encoding.INSTANCE.length(utf8, i, utf8.length);
                    Arrays.fill(charOfByte, i, Math.min(i + n, utf8.length), chars);
                    i += n;
                    // A code point past the BMP is two chars.
                    chars += n == 4 ? 2 : 1;
                }
            }
            mapped = true;
        }

        int byteOfChar(int ch) {
            if (!mapped) {
                map();
            }
            if (charOfByte == null) {
                return ch;
            }
            int i = Arrays.binarySearch(charOfByte, ch);
            if (i < 0) {
                return ch >= text.length() ? utf8.length : -i - 1;
            }
            while (i > 0 && charOfByte[i - 1] == ch) {
                i--;
            }
            return i;
        }

        int charOfByte(int b) {
            if (!mapped) {
                map();
            }
            if (charOfByte == null || b < 0) {
                return b;
            }
            return b >= charOfByte.length ? text.length() : charOfByte[b];
        }
    }

    /** One pattern with its last result. */
    static final class RegExp {
        private final Regex regex;
        private final boolean anchorG;
        private Str lastString;
        private int lastPosition = -1;
        private Region lastResult;

        RegExp(String pattern) {
            byte[] bytes = pattern.getBytes(StandardCharsets.UTF_8);
            regex = new Regex(bytes, 0, bytes.length, Option.CAPTURE_GROUP, NonStrictUTF8Encoding.INSTANCE, Syntax.RUBY,
                    WarnCallback.NONE);
            anchorG = pattern.contains("\\G");
        }

        Region search(Str s, int bytePos) {
            if (anchorG) {
                return searchNow(s, bytePos);
            }
            Region last = lastResult;
            if (lastString == s && lastPosition <= bytePos && (last == null || last.beg[0] >= bytePos)) {
                return last;
            }
            lastString = s;
            lastPosition = bytePos;
            lastResult = searchNow(s, bytePos);
            return lastResult;
        }

        private Region searchNow(Str s, int bytePos) {
            Matcher m = regex.matcher(s.utf8);
            return m.search(bytePos, s.utf8.length, Option.DEFAULT) == Matcher.FAILED ? null : m.getEagerRegion();
        }
    }

    /** The patterns of one scanner; a pattern joni refuses is left out (null) and never matches. */
    static final class Scanner {
        final RegExp[] regexps;
        int refused;

        Scanner(String[] patterns) {
            regexps = new RegExp[patterns.length];
            for (int i = 0; i < patterns.length; i++) {
                try {
                    regexps[i] = new RegExp(patterns[i]);
                } catch (JOniException e) {
                    refused++;
                }
            }
        }

        /**
         * @return null when nothing matches, else the winner's index then each group's start and end
         *     in chars
         */
        int[] findNextMatch(Str s, int charPos) {
            int bytePos = s.byteOfChar(charPos);
            Region best = null;
            int bestIndex = -1;
            for (int i = 0; i < regexps.length; i++) {
                if (regexps[i] == null) {
                    continue;
                }
                Region r = regexps[i].search(s, bytePos);
                if (r != null && r.numRegs > 0) {
                    int at = Math.max(r.beg[0], 0);
                    if (best == null || at < Math.max(best.beg[0], 0)) {
                        best = r;
                        bestIndex = i;
                    }
                    if (at == bytePos) {
                        break;
                    }
                }
            }
            if (best == null) {
                return null;
            }
            int[] out = new int[1 + 2 * best.numRegs];
            out[0] = bestIndex;
            for (int g = 0; g < best.numRegs; g++) {
                int at = Math.max(best.beg[g], 0);
                int length = Math.max(best.end[g] - best.beg[g], 0);
                out[1 + 2 * g] = s.charOfByte(at);
                out[2 + 2 * g] = s.charOfByte(at + length);
            }
            return out;
        }
    }
}
