package vexmartok;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.zip.GZIPInputStream;

/** A tokenizer trace as bench/tokenizer/trace-format.mjs writes it, read whole into arrays. */
final class Trace {
    static final int STRING = 3, DISPOSE = 4, CALL = 5;

    final List<String[]> scanners = new ArrayList<>();
    final List<String> texts = new ArrayList<>();
    /** Per event: its kind, and a (scanner or onig string), b (onig string or text), position. */
    int[] kind, a, b, pos;
    /** Per event, for a call: the recorded index (-1: none) and where its groups start in caps. */
    int[] index, capOff, capCount;
    int[] caps;
    int events, calls, strings;

    private final byte[] data;
    private int p;

    private Trace(byte[] data) {
        this.data = data;
    }

    static Trace read(Path file) throws IOException {
        byte[] raw;
        try (InputStream in = new GZIPInputStream(Files.newInputStream(file), 1 << 16)) {
            raw = in.readAllBytes();
        }
        Trace t = new Trace(raw);
        t.parse(file);
        return t;
    }

    private long uint() {
        long v = 0;
        for (int shift = 0;; shift += 7) {
            int c = data[p++] & 0xff;
            v |= (long) (c & 0x7f) << shift;
            if ((c & 0x80) == 0) {
                return v;
            }
        }
    }

    private String units() {
        int n = (int) uint();
        char[] cs = new char[n];
        for (int i = 0; i < n; i++) {
            cs[i] = (char) ((data[p + 2 * i] & 0xff) | (data[p + 2 * i + 1] & 0xff) << 8);
        }
        p += 2 * n;
        return new String(cs);
    }

    private void parse(Path file) throws IOException {
        byte[] magic = "VXTRACE1\n".getBytes(StandardCharsets.US_ASCII);
        if (data.length < magic.length || !Arrays.equals(Arrays.copyOf(data, magic.length), magic)) {
            throw new IOException(file + ": not a trace");
        }
        p = magic.length;
        int cap = 1 << 16;
        kind = new int[cap];
        a = new int[cap];
        b = new int[cap];
        pos = new int[cap];
        index = new int[cap];
        capOff = new int[cap];
        capCount = new int[cap];
        caps = new int[cap];
        int ncaps = 0;
        for (;;) {
            int tag = data[p++];
            if (tag == 0) {
                break;
            }
            if (tag == 1) {
                String[] pats = new String[(int) uint()];
                for (int i = 0; i < pats.length; i++) {
                    pats[i] = units();
                }
                scanners.add(pats);
                continue;
            }
            if (tag == 2) {
                texts.add(units());
                continue;
            }
            if (events == kind.length) {
                int n = 2 * events;
                kind = Arrays.copyOf(kind, n);
                a = Arrays.copyOf(a, n);
                b = Arrays.copyOf(b, n);
                pos = Arrays.copyOf(pos, n);
                index = Arrays.copyOf(index, n);
                capOff = Arrays.copyOf(capOff, n);
                capCount = Arrays.copyOf(capCount, n);
            }
            int e = events++;
            kind[e] = tag;
            if (tag == STRING) {
                a[e] = strings++;
                b[e] = (int) uint();
            } else if (tag == DISPOSE) {
                a[e] = (int) uint();
            } else if (tag == CALL) {
                a[e] = (int) uint();
                b[e] = (int) uint();
                pos[e] = (int) uint();
                index[e] = (int) uint() - 1;
                if (index[e] >= 0) {
                    capCount[e] = (int) uint();
                    capOff[e] = ncaps;
                    if (ncaps + 2 * capCount[e] > caps.length) {
                        caps = Arrays.copyOf(caps, 2 * (ncaps + 2 * capCount[e]));
                    }
                    for (int i = 0; i < 2 * capCount[e]; i++) {
                        caps[ncaps++] = (int) uint() - 1;
                    }
                }
                calls++;
            } else {
                throw new IOException(file + ": bad tag " + tag);
            }
        }
    }
}
