// Prints the tables of a tokenizer benchmark run from the JSON lines the replayers wrote, and
// gathers everything into one results file.
//
//   node report.mjs RESULTS_DIR OUT_JSON
import fs from 'node:fs';
import path from 'node:path';

const [dir, outFile] = process.argv.slice(2);
const lines = (f) =>
  fs.existsSync(path.join(dir, f))
    ? fs.readFileSync(path.join(dir, f), 'utf8').split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l))
    : [];
// One list of runs per round (round-1, round-2, ...; or the results folder itself, as older runs
// wrote it).
const roundDirs = fs.readdirSync(dir).filter((d) => /^round-\d+$/.test(d)).sort((a, b) => a.slice(6) - b.slice(6));
const rounds = (roundDirs.length ? roundDirs : ['.']).map((d) =>
  ['node.jsonl', 'c.jsonl', 'java.jsonl'].flatMap((f) => lines(path.join(d, f))),
);
// A peer's figures over all rounds: every measured run, and the median of them.
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const runs = rounds[0].map((first) => {
  const all = rounds.map((r) => r.find((x) => x.peer === first.peer && x.lang === first.lang)).filter(Boolean);
  const times = all.flatMap((x) => x.runs);
  return { ...first, median_ms: median(times), runs: times, rounds: all.map((x) => x.median_ms) };
});
const explained = lines('explain.jsonl');
const grammars = lines('grammars.jsonl')[0];
const trace = JSON.parse(fs.readFileSync(path.join(dir, '..', 'summary.json'), 'utf8'));

const perLine = 'vexmar (OnigString per line)';
const peers = ['vscode-oniguruma', 'C', 'joni (TM4E)', perLine, 'vexmar'];
const langs = [...new Set(runs.map((r) => r.lang))];
const get = (peer, lang) => runs.find((r) => r.peer === peer && r.lang === lang);
const fmt = (ms) => (ms >= 100 ? ms.toFixed(0) : ms.toFixed(1));
// The Java peers run round-robin in one JVM: a ratio between two of them is the median of the
// paired runs'. Other ratios are the median over the rounds of the ratio of the round's medians.
const paired = (a, b) => median(a.runs.map((x, i) => x / b.runs[i]));
const byRound = (a, b) => median(a.rounds.map((x, i) => x / b.rounds[i]));
const java = (p) => p === 'joni (TM4E)' || p.startsWith('vexmar');

console.log(`\n### Replay of every scanner call, median ms over ${rounds.length} round(s) (chars: of the tokenized text)\n`);
console.log('vexmar: an OnigLine reset to each line; vexmar (OnigString per line): a new OnigString made and closed per line.\n');
console.log(
  '| language | chars | calls | vscode-oniguruma | C | joni (TM4E) | vexmar (OnigString per line) | vexmar | ' +
    'vexmar/joni | vexmar/vscode-oniguruma | vexmar/C | per line/joni | per line/C | vexmar/per line |',
);
console.log('|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
const table = [];
const ratios = [];
for (const lang of langs) {
  const row = Object.fromEntries(peers.map((p) => [p, get(p, lang)]));
  const v = row.vexmar;
  const chars = trace.languages.find((l) => l.lang === lang)?.chars;
  const ratioOf = (a, p) => (row[a] && row[p] ? (java(p) ? paired(row[a], row[p]) : byRound(row[a], row[p])) : null);
  const show = (x) => (x === null ? '-' : x.toFixed(2));
  const ratio = (p) => show(ratioOf('vexmar', p));
  console.log(
    `| ${lang} | ${chars?.toLocaleString('en-US') ?? '-'} | ${(v ?? row.C).calls.toLocaleString('en-US')} | ` +
      peers.map((p) => (row[p] ? fmt(row[p].median_ms) : '-')).join(' | ') +
      ` | ${ratio('joni (TM4E)')} | ${ratio('vscode-oniguruma')} | ${ratio('C')} | ` +
      `${show(ratioOf(perLine, 'joni (TM4E)'))} | ${show(ratioOf(perLine, 'C'))} | ${ratio(perLine)} |`,
  );
  table.push({ lang, chars, calls: (v ?? row.C).calls, ...Object.fromEntries(peers.map((p) => [p, row[p]?.median_ms])) });
  ratios.push({
    lang,
    ...Object.fromEntries(peers.filter((p) => p !== 'vexmar').map((p) => [p, ratioOf('vexmar', p)])),
    perLine: Object.fromEntries(['C', 'joni (TM4E)'].map((p) => [p, ratioOf(perLine, p)])),
  });
}

console.log('\n### Answers that differ from the trace (vscode-oniguruma as vscode-textmate drove it), calls\n');
console.log('| language | ' + peers.join(' | ') + ' |');
console.log('|---|' + peers.map(() => '---:').join('|') + '|');
for (const lang of langs) console.log(`| ${lang} | ` + peers.map((p) => get(p, lang)?.mismatches ?? '-').join(' | ') + ' |');

console.log('\n### Kinds of disagreement (peer, language: count, kind, then one example)\n');
const kinds = [];
for (const r of runs.filter((x) => x.kinds)) for (const k of r.kinds) kinds.push({ peer: r.peer, lang: r.lang, ...k });
for (const e of explained) for (const k of e.kinds) kinds.push({ peer: e.peer, lang: e.lang, ...k });
for (const k of kinds) {
  console.log(`- ${k.peer}, ${k.lang}: ${k.count} — ${k.kind}`);
  console.log(`  e.g. ${JSON.stringify(k.example)}`);
}

if (grammars) {
  console.log(`\n### Regexes of all ${trace.grammars.grammars} tm-grammars grammars (${trace.grammars.occurrences} match/begin/end/while sources, ${grammars.regexes} distinct per grammar)\n`);
  console.log('| compiles in | regexes | refused |');
  console.log('|---|---:|---:|');
  for (const [name, n] of [['vscode-oniguruma', grammars.vscode_oniguruma], ['vexmar OnigScanner', grammars.vexmar], ['joni (TM4E)', grammars.joni]])
    console.log(`| ${name} | ${n} | ${grammars.regexes - n} |`);
  console.log(`\nvexmar refuses ${grammars.vscode_not_vexmar} that vscode-oniguruma compiles, and compiles ${grammars.vexmar_not_vscode} it refuses; vexmar's errors: ${JSON.stringify(grammars.vexmar_errors)}; joni's: ${JSON.stringify(grammars.joni_errors)}`);
}

fs.writeFileSync(outFile, JSON.stringify({ trace, table, ratios, runs, explained, grammars }, null, 1));
console.log(`\nfigures: ${outFile}`);
