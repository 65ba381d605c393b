// The trace file, written by gen-trace.mjs and read by every replayer: a gzip'd stream of records,
// each a tag byte and unsigned LEB128 numbers. Texts are kept as UTF-16 code units so that a line
// with a lone surrogate is replayed exactly as it was tokenized.
//
//   magic "VXTRACE1\n"
//   1 scanner      count, then per pattern: units, the UTF-16LE units     (ids 0, 1, ... in order)
//   2 text         units, the UTF-16LE units                              (ids 0, 1, ...; interned)
//   3 onig string  text id: a new OnigString of that text                 (ids 0, 1, ...)
//   4 dispose      onig string id
//   5 call         scanner id, onig string id, position, index + 1 (0: no match),
//                  and for a match: group count, then per group start + 1, end + 1 (0: not set)
//   0 end
import fs from 'node:fs';
import zlib from 'node:zlib';

export const MAGIC = 'VXTRACE1\n';
export const SCANNER = 1, TEXT = 2, STRING = 3, DISPOSE = 4, CALL = 5, END = 0;

export class TraceWriter {
  constructor(path) {
    this.path = path;
    this.chunks = [];
    this.buf = Buffer.allocUnsafe(1 << 20);
    this.n = 0;
    this.bytes(Buffer.from(MAGIC, 'latin1'));
  }
  flushBuf() {
    this.chunks.push(Buffer.from(this.buf.subarray(0, this.n)));
    this.n = 0;
  }
  byte(b) {
    if (this.n === this.buf.length) this.flushBuf();
    this.buf[this.n++] = b;
  }
  uint(v) {
    while (v >= 0x80) {
      this.byte((v % 0x80) | 0x80);
      v = Math.floor(v / 0x80);
    }
    this.byte(v);
  }
  bytes(b) {
    if (this.n + b.length > this.buf.length) this.flushBuf();
    if (b.length > this.buf.length) {
      this.chunks.push(Buffer.from(b));
      return;
    }
    b.copy(this.buf, this.n);
    this.n += b.length;
  }
  units(s) {
    this.uint(s.length);
    this.bytes(Buffer.from(s, 'utf16le'));
  }
  close() {
    this.byte(END);
    this.flushBuf();
    fs.writeFileSync(this.path, zlib.gzipSync(Buffer.concat(this.chunks), { level: 6 }));
  }
}

// Reads a whole trace into arrays: scanners (arrays of patterns), texts, and the events in order.
export function readTrace(path) {
  const b = zlib.gunzipSync(fs.readFileSync(path));
  if (b.toString('latin1', 0, MAGIC.length) !== MAGIC) throw new Error(`${path}: not a trace`);
  let p = MAGIC.length;
  const uint = () => {
    let v = 0, mul = 1, c;
    do {
      c = b[p++];
      v += (c & 0x7f) * mul;
      mul *= 0x80;
    } while (c & 0x80);
    return v;
  };
  const units = () => {
    const n = uint();
    // Buffer.toString('utf16le') keeps lone surrogates as they are.
    const s = b.toString('utf16le', p, p + 2 * n);
    p += 2 * n;
    return s;
  };
  const scanners = [], texts = [], stringText = [], events = [];
  for (;;) {
    const tag = b[p++];
    if (tag === END) break;
    if (tag === SCANNER) {
      const n = uint(), pats = [];
      for (let i = 0; i < n; i++) pats.push(units());
      scanners.push(pats);
    } else if (tag === TEXT) {
      texts.push(units());
    } else if (tag === STRING) {
      stringText.push(uint());
      events.push({ kind: STRING, id: stringText.length - 1 });
    } else if (tag === DISPOSE) {
      events.push({ kind: DISPOSE, id: uint() });
    } else if (tag === CALL) {
      const scanner = uint(), string = uint(), pos = uint(), index = uint() - 1;
      let caps = null;
      if (index >= 0) {
        const n = uint();
        caps = new Int32Array(2 * n);
        for (let i = 0; i < 2 * n; i++) caps[i] = uint() - 1;
      }
      events.push({ kind: CALL, scanner, string, pos, index, caps });
    } else {
      throw new Error(`${path}: bad tag ${tag} at ${p - 1}`);
    }
  }
  return { scanners, texts, stringText, events };
}
