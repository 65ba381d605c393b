#!/usr/bin/env bash
# Builds this consumer against dev.vexmar:vexmar as installed in the local Maven repository
# (scripts/package.sh) and runs it in each JVM below from a folder holding only its classes and
# the resolved vexmar jar, with no -D option and no library path: the library must come from the
# jar. The host JVM also runs it with vexmar on the module path. Exits non-zero when any run fails.
# Usage: examples/consumer/run.sh [JAVA...]      (default: CONSUMER_JVMS)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

# The JVMs the artifact is checked in, one a line; the cross ones are unpacked by cross/setup.sh.
CONSUMER_JVMS=(
    "$(command -v java)"
    "$root/cross/jvm/java-i386"
    "$root/cross/jvm/java-s390x"
    "$root/cross/jvm/java-arm64"
)
[ $# -gt 0 ] && CONSUMER_JVMS=("$@")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! mvn -B -ntp -Dstyle.color=never -f "$here/pom.xml" package >"$tmp/mvn.log" 2>&1; then
    grep -E 'ERROR|BUILD' "$tmp/mvn.log" | head -n 40
    echo "consumer: the Maven build failed"
    exit 1
fi
cp -R "$here/target/classes" "$tmp/classes"
cp -R "$here/target/lib" "$tmp/lib"
jar=$(cd "$tmp" && ls lib/vexmar-*.jar)

passed=0 failed=0
run() {
    local what=$1; shift
    if out=$(cd "$tmp" && "$@" 2>&1); then
        echo "consumer: $what: ${out##*$'\n'}"
        passed=$((passed + 1))
    else
        echo "consumer: $what: FAILED"
        echo "$out" | sed 's/^/  /'
        failed=$((failed + 1))
    fi
}
for java in "${CONSUMER_JVMS[@]}"; do
    if [ ! -x "$java" ]; then
        echo "consumer: $java: FAILED (no such JVM; cross/setup.sh unpacks the cross ones)"
        failed=$((failed + 1))
        continue
    fi
    run "$(basename "$java"), class path" "$java" -cp "classes:$jar" example.Consumer
done
run "$(basename "${CONSUMER_JVMS[0]}"), module path" "${CONSUMER_JVMS[0]}" \
    -p lib --add-modules vexmar -cp classes example.Consumer --module
echo "consumer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
