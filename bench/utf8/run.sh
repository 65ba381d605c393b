#!/bin/sh
# Builds and runs the UTF-8 validator, UTF-16 to UTF-8 transcoding and engine encoding
# micro-benchmarks: bench/utf8/run.sh [ROUNDS]. With BASELINE_REV set (a commit), the transcoding benchmark is also
# built from that commit's src/vexmar_text.h and the two run in turn, for a before/after ratio.
# Needs a bench build (bench/run.sh, or cmake -S bench -B build/bench) for the corpus's classes;
# BENCH_BUILD_DIR defaults to build/bench.
set -eu
cd "$(dirname "$0")/../.."
build=${BENCH_BUILD_DIR:-build/bench}
out="$build/utf8"
mkdir -p "$out/classes"
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
javac -Xlint:all -Werror --release 17 -cp "$build/vexmar-bench.jar" -d "$out/classes" bench/utf8/CorpusBytes.java
java -cp "$build/vexmar-bench.jar:$out/classes" vexmarbench.CorpusBytes "$out/corpus.txt"
g++ -std=c++17 -O2 -Wall -Wextra -Wshadow -Werror -Isrc -I"$jdk/include" -I"$jdk/include/linux" \
  $(pkg-config --cflags oniguruma) bench/utf8/validate_bench.cpp -o "$out/validate_bench"
"$out/validate_bench" "$out/corpus.txt" "$@"
flags="-std=c++17 -O2 -Wall -Wextra -Wshadow -Werror -I$jdk/include -I$jdk/include/linux $(pkg-config --cflags oniguruma)"
# shellcheck disable=SC2086 # flags is a list
g++ $flags -Isrc bench/utf8/transcode_bench.cpp -o "$out/transcode_bench"
# shellcheck disable=SC2086
g++ $flags -Isrc bench/utf8/encoding_bench.cpp $(pkg-config --libs oniguruma) -o "$out/encoding_bench"
"$out/encoding_bench" "$out/corpus.txt" "$@"
if [ -n "${BASELINE_REV:-}" ]; then
  mkdir -p "$out/baseline"
  for header in vexmar_text.h vexmar_transcode.h; do
    git show "$BASELINE_REV:src/$header" > "$out/baseline/$header" 2>/dev/null || rm -f "$out/baseline/$header"
  done
  # shellcheck disable=SC2086
  g++ $flags -I"$out/baseline" -Isrc bench/utf8/transcode_bench.cpp -o "$out/transcode_baseline"
  for round in 1 2 3; do
    echo "baseline $BASELINE_REV, round $round"
    "$out/transcode_baseline" "$out/corpus.txt" "$@"
    echo "this tree, round $round"
    "$out/transcode_bench" "$out/corpus.txt" "$@"
  done
else
  "$out/transcode_bench" "$out/corpus.txt" "$@"
fi
