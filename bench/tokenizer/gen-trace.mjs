// Tokenizes real source files with vscode-textmate on vscode-oniguruma, line by line with the rule
// stack carried over, and records every scanner it creates and every findNextMatchSync call with
// its answer (trace-format.mjs). Also tries every regex of every tm-grammars grammar in
// vscode-oniguruma and writes them, with the outcome, for the Java side to try in vexmar.
//
//   node gen-trace.mjs OUT_DIR [CHARS_PER_LANGUAGE]
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { TraceWriter, SCANNER, TEXT, STRING, DISPOSE, CALL } from './trace-format.mjs';

const require = createRequire(import.meta.url);
const onig = require('vscode-oniguruma');
const vsctm = require('vscode-textmate');
const here = path.dirname(new URL(import.meta.url).pathname);
const grammarDir = path.join(here, 'node_modules/tm-grammars/grammars');

const outDir = process.argv[2];
const budget = Number(process.argv[3] || 2_500_000);
if (!outDir) throw new Error('usage: node gen-trace.mjs OUT_DIR [CHARS_PER_LANGUAGE]');
fs.mkdirSync(outDir, { recursive: true });

await onig.loadWASM(fs.readFileSync(path.join(here, 'node_modules/vscode-oniguruma/release/onig.wasm')));

// ---- the files of each language, found on this machine -------------------------------------

function walk(dir, accept, out = []) {
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of entries) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, accept, out);
    else if (e.isFile() && accept(p)) out.push(p);
  }
  return out;
}

function isShellScript(p) {
  if (p.endsWith('.sh')) return true;
  let head;
  try {
    const fd = fs.openSync(p, 'r');
    head = Buffer.alloc(64);
    fs.readSync(fd, head, 0, 64, 0);
    fs.closeSync(fd);
  } catch {
    return false;
  }
  return /^#!\s*\S*\/(env\s+)?(ba|da)?sh\b/.test(head.toString('latin1'));
}

// A fixed pseudo-random order (by hash of the path), so that the sample spreads over directories
// and is the same on every run; files of this checkout are hashed by their path inside it, so that
// every checkout takes the same sample.
const shuffled = (paths) =>
  paths
    .map((p) => [crypto.createHash('sha1').update(p.startsWith(here + '/') ? path.relative(here, p) : p).digest('hex'), p])
    .sort((a, b) => (a[0] < b[0] ? -1 : 1))
    .map((x) => x[1]);

function javaSources() {
  const zips = ['/usr/lib/jvm/java-17-openjdk-amd64/lib/src.zip', ...walk('/usr/lib/jvm', (p) => p.endsWith('/lib/src.zip'))];
  const zip = zips.find((z) => fs.existsSync(z));
  if (!zip) throw new Error('no JDK src.zip found for the Java sources');
  const names = execFileSync('unzip', ['-Z1', zip], { maxBuffer: 1 << 28 })
    .toString()
    .split('\n')
    .filter((n) => n.startsWith('java.base/') && n.endsWith('.java'));
  return { zip, names: shuffled(names) };
}

// Yields file contents of a language until the budget is spent. Files with a line over 3,000
// chars (minified JSON, generated tables) are left out, as an editor stops tokenizing such lines.
function* contents(lang) {
  const read = (p) => fs.readFileSync(p, 'utf8');
  let files;
  if (lang === 'java') {
    const { zip, names } = javaSources();
    for (let i = 0; i < names.length; i += 50) {
      for (const n of names.slice(i, i + 50)) yield [`${zip}:${n}`, execFileSync('unzip', ['-p', zip, n], { maxBuffer: 1 << 26 }).toString('utf8')];
    }
    return;
  }
  if (lang === 'c') files = walk('/usr/include', (p) => p.endsWith('.h'));
  if (lang === 'python') files = walk('/usr/lib', (p) => /\/python3[^/]*\//.test(p) && p.endsWith('.py'));
  if (lang === 'json')
    files = [
      ...walk('/usr/lib/node_modules', (p) => p.endsWith('.json')),
      ...walk('/usr/share/nodejs', (p) => p.endsWith('.json')),
      ...walk(grammarDir, (p) => p.endsWith('.json')),
    ];
  if (lang === 'markdown')
    files = [
      ...walk('/usr/lib/node_modules', (p) => p.endsWith('.md')),
      ...walk('/usr/share/nodejs', (p) => p.endsWith('.md')),
      ...walk('/usr/share/doc', (p) => p.endsWith('.md')),
      ...walk('/usr/lib/python3', (p) => p.endsWith('.md')),
    ];
  if (lang === 'shellscript')
    files = ['/usr/bin', '/usr/sbin', '/usr/share', '/usr/lib', '/usr/libexec', '/opt', '/etc', '/var/lib/dpkg/info'].flatMap((d) => walk(d, isShellScript));
  for (const f of shuffled([...new Set(files)])) yield [f, read(f)];
}

// ---- grammars --------------------------------------------------------------------------------

const grammarFiles = fs.readdirSync(grammarDir).filter((f) => f.endsWith('.json')).sort();
const byScope = new Map();
for (const f of grammarFiles) {
  const g = JSON.parse(fs.readFileSync(path.join(grammarDir, f), 'utf8'));
  if (g.scopeName && !byScope.has(g.scopeName)) byScope.set(g.scopeName, f);
}

// ---- recording -------------------------------------------------------------------------------

function traceLanguage(lang, scopeName) {
  const w = new TraceWriter(path.join(outDir, `${lang}.trace.gz`));
  const textIds = new Map();
  let scanners = 0, strings = 0, calls = 0, chars = 0, lines = 0, files = 0;

  const onigLib = Promise.resolve({
    createOnigScanner(patterns) {
      const real = onig.createOnigScanner(patterns);
      const id = scanners++;
      w.byte(SCANNER);
      w.uint(patterns.length);
      for (const p of patterns) w.units(p);
      return {
        findNextMatchSync(str, pos, options) {
          if (options !== undefined && options !== 0) throw new Error(`unexpected find options ${options}`);
          const r = real.findNextMatchSync(str.real, pos, options);
          calls++;
          w.byte(CALL);
          w.uint(id);
          w.uint(str.id);
          w.uint(pos);
          if (!r) {
            w.uint(0);
            return r;
          }
          w.uint(r.index + 1);
          w.uint(r.captureIndices.length);
          for (const c of r.captureIndices) {
            // An unset group comes back as (uint32) -1 on an ASCII line.
            w.uint(c.start === 0xffffffff ? 0 : c.start + 1);
            w.uint(c.end === 0xffffffff ? 0 : c.end + 1);
          }
          return r;
        },
        dispose() {
          real.dispose();
        },
      };
    },
    createOnigString(text) {
      let t = textIds.get(text);
      if (t === undefined) {
        t = textIds.size;
        textIds.set(text, t);
        w.byte(TEXT);
        w.units(text);
      }
      const id = strings++;
      w.byte(STRING);
      w.uint(t);
      const real = onig.createOnigString(text);
      return {
        id,
        real,
        content: text,
        dispose() {
          w.byte(DISPOSE);
          w.uint(id);
          real.dispose();
        },
      };
    },
  });

  const registry = new vsctm.Registry({
    onigLib,
    loadGrammar: async (scope) => {
      const f = byScope.get(scope);
      return f ? vsctm.parseRawGrammar(fs.readFileSync(path.join(grammarDir, f), 'utf8'), f) : null;
    },
  });
  return registry.loadGrammar(scopeName).then((grammar) => {
    const t0 = Date.now();
    for (const [, text] of contents(lang)) {
      const fileLines = text.split(/\r\n|\r|\n/);
      if (fileLines.some((l) => l.length > 3000)) continue;
      let stack = vsctm.INITIAL;
      for (const line of fileLines) {
        stack = grammar.tokenizeLine(line, stack).ruleStack;
        chars += line.length + 1;
      }
      lines += fileLines.length;
      files++;
      if (chars >= budget) break;
    }
    w.close();
    const s = { lang, scopeName, files, lines, chars, scanners, strings, texts: textIds.size, calls, ms: Date.now() - t0 };
    console.log(JSON.stringify(s));
    return s;
  });
}

const languages = [
  ['java', 'source.java'],
  ['c', 'source.c'],
  ['python', 'source.python'],
  ['json', 'source.json'],
  ['shellscript', 'source.shell'],
  ['markdown', 'text.html.markdown'],
];
const only = process.env.TRACE_ONLY ? process.env.TRACE_ONLY.split(',') : null;
const summary = [];
for (const [lang, scope] of languages) {
  if (only && !only.includes(lang)) continue;
  summary.push(await traceLanguage(lang, scope));
}

// ---- every regex of every grammar, compiled alone --------------------------------------------

function collect(node, out) {
  if (Array.isArray(node)) {
    for (const x of node) collect(x, out);
  } else if (node && typeof node === 'object') {
    for (const [k, v] of Object.entries(node)) {
      if ((k === 'match' || k === 'begin' || k === 'end' || k === 'while') && typeof v === 'string') out.push(v);
      else collect(v, out);
    }
  }
}
const regexes = [];
let occurrences = 0;
for (const f of grammarFiles) {
  const found = [];
  collect(JSON.parse(fs.readFileSync(path.join(grammarDir, f), 'utf8')), found);
  occurrences += found.length;
  for (const source of new Set(found)) {
    let error = null;
    try {
      onig.createOnigScanner([source]).dispose();
    } catch (e) {
      error = String(e.message || e);
    }
    regexes.push({ grammar: f.replace(/\.json$/, ''), source, error });
  }
}
const failed = regexes.filter((r) => r.error !== null).length;
// The same list for the Java side: a one-pattern scanner record a regex, then a text record with
// "ok" or the error.
const list = new TraceWriter(path.join(outDir, 'grammar-regexes.trace.gz'));
for (const r of regexes) {
  list.byte(SCANNER);
  list.uint(1);
  list.units(r.source);
  list.byte(TEXT);
  list.units(r.error ?? 'ok');
}
list.close();
fs.writeFileSync(path.join(outDir, 'grammar-regexes.json'), JSON.stringify({ grammars: grammarFiles.length, occurrences, regexes }));
console.log(JSON.stringify({ grammars: grammarFiles.length, occurrences, distinctPerGrammar: regexes.length, vscodeOnigurumaCompiled: regexes.length - failed, failed }));
fs.writeFileSync(path.join(outDir, 'summary.json'), JSON.stringify({ languages: summary, grammars: { grammars: grammarFiles.length, occurrences, distinctPerGrammar: regexes.length, failed } }, null, 1));
