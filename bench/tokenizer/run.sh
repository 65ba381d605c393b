#!/bin/sh
# The tokenizer benchmark: bench/tokenizer/run.sh [--rounds N] [--warmup N] [--reps N] [--langs a,b,...] [--regen]
# Records vscode-textmate's scanner calls over real source files once (build/tokenizer/*.trace.gz),
# then replays them on vscode-oniguruma, on the engine in C, on joni as TM4E drives it and on
# vexmar's OnigScanner, checking every answer. The peers run in turn, round after round, so that
# each ratio is taken between runs of the same round: on a shared machine the speed of a run
# moves by far more than the differences measured. Tables on stdout, figures in
# build/tokenizer/results.json. BENCH_BUILD_DIR (default build/bench) is where bench/ is built.
set -eu
cd "$(dirname "$0")/../.."
rounds=3 warmup=1 reps=2 langs=java,c,python,json,shellscript,markdown regen=
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --langs) langs=$2; shift 2 ;;
    --regen) regen=1; shift ;;
    *) echo "bench/tokenizer/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
build=${BENCH_BUILD_DIR:-build/bench}
traces=build/tokenizer
results=$traces/results
lang_list=$(echo "$langs" | tr , ' ')

bench/setup.sh --tokenizer
if [ ! -d bench/tokenizer/node_modules ] || [ bench/tokenizer/package-lock.json -nt bench/tokenizer/node_modules ]; then
  (cd bench/tokenizer && npm ci --no-audit --no-fund --silent)
  touch bench/tokenizer/node_modules
fi
if [ -n "$regen" ] || [ ! -f $traces/summary.json ]; then
  echo "tokenizer: recording the traces (about half a minute)" >&2
  node bench/tokenizer/gen-trace.mjs $traces >&2
fi
cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 --target tokenizer-replay tokenizer_replay_jar >/dev/null

rm -rf $results
mkdir -p $results
round=1
while [ $round -le "$rounds" ]; do
  # The first round keeps the Java peers' disagreements, which every round finds alike.
  dir=$results/round-$round mismatches=$results/mismatches
  [ $round -eq 1 ] || mismatches=$dir/mismatches
  mkdir -p "$dir"
  echo "tokenizer: round $round of $rounds: vscode-oniguruma, C, joni (TM4E) and vexmar" >&2
  # shellcheck disable=SC2086
  node bench/tokenizer/replay-node.mjs $traces "$warmup" "$reps" $lang_list > "$dir/node.jsonl"
  # shellcheck disable=SC2086
  "$build/tokenizer/tokenizer-replay" $traces "$warmup" "$reps" --strategies adaptive $lang_list > "$dir/c.jsonl"
  # shellcheck disable=SC2086
  "$build/tokenizer/tokenizer-replay-java" $traces "$mismatches" "$warmup" "$reps" $lang_list > "$dir/java.jsonl"
  round=$((round + 1))
done
"$build/tokenizer/tokenizer-replay-java" --grammars $traces/grammar-regexes.trace.gz > $results/grammars.jsonl
# The Java peers' disagreements, classified by the engine in C.
: > $results/explain.jsonl
for f in $results/mismatches/*.txt; do
  [ -s "$f" ] || continue
  name=$(basename "$f" .txt)
  peer=${name%-*} lang=${name##*-}
  case "$peer" in jonitm4e) peer="joni (TM4E)" ;; vexmaronigstringperline) peer="vexmar (OnigString per line)" ;; esac
  "$build/tokenizer/tokenizer-replay" $traces 0 0 --explain "$f" "$lang" |
    sed "s/^{/{\"peer\":\"$peer\",/" >> $results/explain.jsonl
done
node bench/tokenizer/report.mjs $results $traces/results.json
