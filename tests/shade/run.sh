#!/usr/bin/env bash
# Shades vexmar into fat jars with maven-shade-plugin (pom.xml) and runs each in a fresh JVM with no
# library path, so that the library comes from the jar: the jar that relocates vexmar must fail at
# once with the loader's message naming the exclusion; the one that excludes vexmar from its
# relocation as that message says, and the one that relocates only another package, must work and
# extract the library under the names an unshaded jar uses.
# The natives are the host library, put where a jar has them. Offline after Maven's first download
# of the plugins. Exits non-zero when any run gives another outcome.
# Usage: tests/shade/run.sh [BUILD_DIR]     (default build/; needs vexmar.jar and libvexmar.so)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for f in vexmar.jar libvexmar.so; do
    [ -f "$build/$f" ] || { echo "shade: no $build/$f; run scripts/build.sh" >&2; exit 1; }
done
command -v mvn >/dev/null 2>&1 || { echo "shade: no mvn; scripts/package.sh installs Maven" >&2; exit 1; }
case $(uname -m) in
    x86_64) arch=x86_64 ;;
    i?86) arch=x86 ;;
    *) arch=$(uname -m) ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
classes=$tmp/vexmar-classes
native=$classes/vexmar/native/linux-$arch
mkdir -p "$native"
(cd "$classes" && jar xf "$build/vexmar.jar")
cp "$build/libvexmar.so" "$native/"
(cd "$native" && sha256sum libvexmar.so >libvexmar.so.sha256)
if ! mvn -B -ntp -Dstyle.color=never -f "$here/pom.xml" -Dvexmar.jar="$build/vexmar.jar" \
        -Dvexmar.classes="$classes" -Dshade.work="$tmp/target" package >"$tmp/mvn.log" 2>&1; then
    grep -E 'ERROR|BUILD' "$tmp/mvn.log" | head -n 40
    echo "shade: the Maven build failed"
    exit 1
fi

passed=0 failed=0
# run NAME EXPECTED-STATUS TEXT...: the jar's run must end as expected and print each TEXT.
run() {
    local name=$1 expect=$2; shift 2
    local jar=$tmp/target/vexmar-shade-0.1.0-$name.jar out status ok=1
    out=$(java -Dvexmar.tmpdir="$tmp/extract" -Djava.library.path="$tmp/none" -cp "$jar" example.ShadeMain 2>&1)
    status=$?
    if [ "$expect" = ok ] && [ $status -ne 0 ]; then ok=0; fi
    if [ "$expect" = fails ] && [ $status -eq 0 ]; then ok=0; fi
    for text in "$@"; do
        grep -qF -- "$text" <<<"$out" || ok=0
    done
    if [ $ok = 1 ]; then
        echo "shade: $name: $(grep -m1 -E 'words|UnsatisfiedLinkError' <<<"$out" | cut -c1-160)"
        passed=$((passed + 1))
    else
        echo "shade: $name: FAILED (exit $status; expected $expect with: $*)"
        sed 's/^/  /' <<<"$out"
        failed=$((failed + 1))
    fi
}
run relocated fails "relocated to shaded.vexmar" "<excludes><exclude>vexmar.**</exclude></excludes>"
works="OnigRegex in package vexmar, Words in package shaded.example.util: 3 words"
run excluded ok "$works"
run others ok "$works"
# The jars that work extract the library under the names an unshaded jar uses.
if ls "$tmp/extract/vexmar-$(id -un)"/libvexmar-0.1.0-????????????????.so >/dev/null 2>&1; then
    passed=$((passed + 1))
else
    echo "shade: FAILED: no libvexmar-0.1.0-<digest>.so in $tmp/extract/vexmar-$(id -un):" $(ls -A "$tmp/extract")
    failed=$((failed + 1))
fi
echo "shade: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
