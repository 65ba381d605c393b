#!/bin/sh
# Times bin/vexmar-grep against GNU grep -P (PCRE) and grep -E on a generated ~200 MB text:
#   bench/grep/run.sh [RUNS]        (RUNS counted runs per command after one warm-up; default 5)
# Each command counts lines (-c) for a literal word, an e-mail pattern and a case-blind word, then
# prints the lines (-n) and the matches (-o) of each into a file; the counts (of output lines for
# -n and -o) must agree. Prints each command's median wall time and peak resident memory (GNU time's
# %e and %M) and its ratio to grep -P's median from the same run. A benchmark, not a test: it never
# fails on a time. The corpus is bench/java/vexmarbench/Corpus.java's text, made a megabyte at a time
# by GrepCorpus.java, and kept in $GREP_BENCH_DIR (default build/bench-grep) between runs.
set -eu
cd "$(dirname "$0")/../.."
runs=${1:-5}
dir=${GREP_BENCH_DIR:-build/bench-grep}
megabytes=${GREP_BENCH_MEGABYTES:-200}
corpus=$dir/corpus-$megabytes.txt
grep=bin/vexmar-grep

for tool in /usr/bin/time javac grep; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool not found (apt-get install time default-jdk-headless grep)" >&2; exit 2; }
done
[ -f build/vexmar-examples.jar ] || { echo "run.sh: build first: scripts/build.sh" >&2; exit 2; }

mkdir -p "$dir/classes"
if [ ! -f "$corpus" ]; then
  javac -d "$dir/classes" bench/java/vexmarbench/Corpus.java bench/grep/GrepCorpus.java
  java -cp "$dir/classes" vexmarbench.GrepCorpus "$corpus.tmp" "$megabytes"
  mv "$corpus.tmp" "$corpus"
fi

email='[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}'

# median of the numbers on standard input
median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure NAME COMMAND...: prints "NAME wall-median rss-median-KB count"
measure() {
  name=$1
  shift
  : >"$dir/times"
  i=0
  while [ "$i" -le "$runs" ]; do
    # Into a file: GNU grep writing to /dev/null stops at the first match.
    /usr/bin/time -f '%e %M' -o "$dir/time" "$@" "$corpus" >"$dir/out" || [ $? -eq 1 ]
    [ "$i" -gt 0 ] && cat "$dir/time" >>"$dir/times"
    i=$((i + 1))
  done
  wall=$(cut -d' ' -f1 "$dir/times" | median)
  rss=$(cut -d' ' -f2 "$dir/times" | median)
  case $mode in
    -c) n=$(cat "$dir/out") ;;
    *) n=$(wc -l <"$dir/out") ;;
  esac
  echo "$name $wall $rss $n"
}

printf '%-15s %-12s %9s %10s %9s %8s\n' case command "wall (s)" "÷ grep -P" "RSS (MB)" count
for mode in -c -n -o; do
for case in literal email ignore-case; do
  case $case in
    literal) set -- "$mode" lantern ;;
    email) set -- "$mode" "$email" ;;
    ignore-case) set -- "$mode" -i harbour ;;
  esac
  # vexmar-grep takes the patterns as they are in its default (Ruby) syntax.
  pcre=$(measure grep-P grep -P "$@")
  base=$(echo "$pcre" | cut -d' ' -f2)
  for line in "$pcre" "$(measure grep-E grep -E "$@")" "$(measure vexmar-grep "$grep" "$@")"; do
    echo "$line" | awk -v c="$case $mode" -v b="$base" '{
      ratio = b > 0 ? sprintf("%.2f", $2 / b) : "-"  # %e has 10 ms steps
      printf "%-15s %-12s %9.2f %10s %9.1f %8s\n", c, $1, $2, ratio, $3 / 1024, $4 }'
  done
done
done
