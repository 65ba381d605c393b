#!/bin/sh
# Builds and runs the UTF-8 validator micro-benchmark: bench/utf8/run.sh [ROUNDS]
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
