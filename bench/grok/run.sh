#!/bin/sh
# The grok benchmark: bench/grok/run.sh [--smoke] [JMH options...]
# Builds vexmar (RelWithDebInfo, without its tests) and the JMH suite of bench/grok (Maven, which
# fetches JMH, elasticsearch-grok and java-grok from Maven Central), checks that the three
# libraries give the same fields on every generated line, then times them and prints the time per
# line with vexmar's ratios. --smoke: 2,000 lines, one short iteration of each, for a check that
# it runs (about a minute, most of it JVM start-up and JIT). GROK_BENCH_BUILD_DIR defaults to
# build/grok-bench.
set -eu
cd "$(dirname "$0")/../.."
build=${GROK_BENCH_BUILD_DIR:-build/grok-bench}
cmake -S . -B "$build/vexmar" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build/vexmar" -j 4 --target vexmar vexmar_jar >/dev/null
mvn -q -B -Dstyle.color=never -f bench/grok/pom.xml -Dvexmar.jar="$PWD/$build/vexmar/vexmar.jar" \
  -Dgrok.build.dir="$PWD/$build/jmh" -Dmdep.outputFile="$PWD/$build/classpath.txt" \
  compile dependency:build-classpath
library="$PWD/$build/vexmar/libvexmar.so"
classpath="$PWD/$build/jmh/classes:$(cat "$build/classpath.txt")"
smoke=
if [ "${1:-}" = "--smoke" ]; then
  shift
  smoke="-p lines=2000 -wi 0 -i 1 -r 200ms -f 1"
fi
# shellcheck disable=SC2086 # $smoke is a list of options
exec java -Dvexmar.library.path="$library" -cp "$classpath" vexmarbench.grok.Main \
  -jvmArgsAppend "-Dvexmar.library.path=$library -Xms1g -Xmx2g" $smoke "$@"
