// Replays traces on vscode-oniguruma as vscode-textmate drives it: every scanner is created once,
// before timing; each line gets its OnigString (made and disposed where the tokenizer made and
// disposed it) and every findNextMatchSync call is made in order. The first run checks every answer
// against the trace; the timed runs only consume the answers.
//
//   node replay-node.mjs TRACE_DIR WARMUP REPS LANG...      one JSON line per language on stdout
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { readTrace, STRING, DISPOSE } from './trace-format.mjs';

const require = createRequire(import.meta.url);
const onig = require('vscode-oniguruma');
const here = path.dirname(new URL(import.meta.url).pathname);
await onig.loadWASM(fs.readFileSync(path.join(here, 'node_modules/vscode-oniguruma/release/onig.wasm')));

const [dir, warmupArg, repsArg, ...langs] = process.argv.slice(2);
const warmup = Number(warmupArg), reps = Number(repsArg);

function replay(trace, scanners, check) {
  const strings = new Array(trace.stringText.length);
  let sum = 0, mismatches = 0, example = null;
  for (const e of trace.events) {
    if (e.kind === STRING) {
      strings[e.id] = onig.createOnigString(trace.texts[trace.stringText[e.id]]);
    } else if (e.kind === DISPOSE) {
      strings[e.id].dispose();
      strings[e.id] = null;
    } else {
      const r = scanners[e.scanner].findNextMatchSync(strings[e.string], e.pos, 0);
      if (r) sum += r.index + r.captureIndices[0].end;
      if (check) {
        let same = r ? e.index === r.index && e.caps.length === 2 * r.captureIndices.length : e.index < 0;
        if (same && r) {
          r.captureIndices.forEach((c, i) => {
            const start = c.start === 0xffffffff ? -1 : c.start, end = c.end === 0xffffffff ? -1 : c.end;
            if (e.caps[2 * i] !== start || e.caps[2 * i + 1] !== end) same = false;
          });
        }
        if (!same) {
          mismatches++;
          example ??= { scanner: e.scanner, pos: e.pos, text: trace.texts[trace.stringText[e.string]], expected: e.index, got: r ? r.index : -1 };
        }
      }
    }
  }
  return { sum, mismatches, example };
}

for (const lang of langs) {
  const trace = readTrace(path.join(dir, `${lang}.trace.gz`));
  const scanners = trace.scanners.map((p) => onig.createOnigScanner(p));
  const calls = trace.events.filter((e) => e.kind !== STRING && e.kind !== DISPOSE).length;
  const checked = replay(trace, scanners, true);
  for (let i = 1; i < warmup; i++) replay(trace, scanners, false);
  const runs = [];
  for (let i = 0; i < reps; i++) {
    const t0 = process.hrtime.bigint();
    const r = replay(trace, scanners, false);
    runs.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (r.sum !== checked.sum) throw new Error(`${lang}: answers changed between runs`);
  }
  const sorted = [...runs].sort((a, b) => a - b);
  console.log(JSON.stringify({ peer: 'vscode-oniguruma', lang, calls, median_ms: sorted[sorted.length >> 1], runs, mismatches: checked.mismatches, example: checked.example }));
  for (const s of scanners) s.dispose();
}
