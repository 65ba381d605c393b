#!/usr/bin/env bash
# Builds the Spark example against dev.vexmar:vexmar as installed in the local Maven repository
# (scripts/package.sh) and runs it in local mode with several executor threads: it extracts the
# fields of a generated web-server log with vexmar in a UDF and with Spark's regexp_extract, checks
# that both agree, and times each. The library comes from the vexmar jar on the class path.
# Usage: examples/spark/run.sh [LINES [THREADS [ROUNDS]]]   (default 200000 4 3)
# Exits non-zero when the build or a check fails.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
java=${JAVA:-java}
start=$(date +%s)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! mvn -B -ntp -Dstyle.color=never -f "$here/pom.xml" package >"$log" 2>&1; then
    grep -E 'ERROR|BUILD' "$log" | head -n 40
    echo "spark: the Maven build failed"
    exit 1
fi
echo "spark: built in $(( $(date +%s) - start )) s"
# Spark 3.5 on Java 17 opens these packages to itself (as spark-submit's launcher does).
opens=(java.lang java.lang.invoke java.lang.reflect java.io java.net java.nio java.util java.util.concurrent
       java.util.concurrent.atomic jdk.internal.ref sun.nio.ch sun.nio.cs sun.security.action sun.util.calendar)
jvm_args=(-XX:+IgnoreUnrecognizedVMOptions -Djdk.reflect.useDirectMethodHandle=false -Xmx2g)
for p in "${opens[@]}"; do jvm_args+=("--add-opens=java.base/$p=ALL-UNNAMED"); done
# Spark binds to the loopback address alone.
export SPARK_LOCAL_IP=${SPARK_LOCAL_IP:-127.0.0.1}
"$java" "${jvm_args[@]}" -cp "$here/target/classes:$(cat "$here/target/classpath.txt")" example.SparkLogFields "$@"
status=$?
echo "spark: run.sh took $(( $(date +%s) - start )) s"
exit $status
