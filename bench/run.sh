#!/bin/sh
# Builds and runs the benchmark: bench/run.sh [--smoke] [Bench options...]
# The runner times the engine in C, then runs the JMH suite of the Java-side peers (bench/jmh) and
# reads its JSON (jmh.json beside the results). Tables go to stdout, every figure to
# $BENCH_BUILD_DIR/results.json (results-smoke.json with --smoke).
# BENCH_BUILD_DIR defaults to build/bench.
set -eu
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build/bench}
bench/setup.sh
cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null
out="$build/results.json"
for arg in "$@"; do
  [ "$arg" = "--smoke" ] && out="$build/results-smoke.json"
done
exec "$build/vexmar-bench" --out "$out" "$@"
