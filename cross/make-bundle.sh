#!/bin/sh
# Makes the self-contained jar: the classes of build/vexmar.jar (or $VEXMAR_HOST_BUILD/vexmar.jar) plus the libraries that
# run-matrix.sh staged under build/cross/bundle/vexmar/native/<os>-<arch>/ (each with its .sha256).
# Usage: make-bundle.sh [OUTPUT]      (default build/vexmar-bundle.jar, or $VEXMAR_HOST_BUILD/vexmar-bundle.jar)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
stage=${VEXMAR_CROSS_BUILD:-$root/build/cross}/bundle
out=${1:-${VEXMAR_HOST_BUILD:-$root/build}/vexmar-bundle.jar}
classes=${VEXMAR_HOST_BUILD:-$root/build}/vexmar.jar
[ -f "$classes" ] || { echo "make-bundle: no $classes; run scripts/build.sh" >&2; exit 1; }
[ -d "$stage/vexmar/native" ] || { echo "make-bundle: nothing staged in $stage; run cross/run-matrix.sh" >&2; exit 1; }
cp "$classes" "$out.tmp"
jar uf "$out.tmp" -C "$stage" vexmar/native
mv "$out.tmp" "$out"
echo "make-bundle: $out with $(cd "$stage" && find vexmar/native -type f ! -name '*.sha256' | sort | paste -sd' ')"
