#!/usr/bin/env bash
# Builds Oniguruma from Debian's source package (unpacked by setup.sh) as a
# static, position-independent library for one target, and installs it into
# $CROSS_BUILD/onig-<target>/ (include/oniguruma.h, lib/libonig.a).
# A finished install is reused; delete the folder to rebuild.
# Usage: build-onig.sh TARGET    (TARGET names a file in cross/toolchains/)
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
CROSS_BUILD=${VEXMAR_CROSS_BUILD:-$ROOT/build/cross}
target=${1:?usage: build-onig.sh TARGET}
toolchain=$HERE/toolchains/$target.cmake
[ -f "$toolchain" ] || { echo "build-onig: no toolchain file $toolchain" >&2; exit 2; }

prefix=$CROSS_BUILD/onig-$target
if [ -f "$prefix/.complete" ]; then
    echo "build-onig: $target: cached in $prefix"
    exit 0
fi

src=$(ls -d "$CROSS_BUILD"/src/libonig-*/ 2>/dev/null | head -n1)
[ -n "$src" ] && [ -f "$src/CMakeLists.txt" ] || {
    echo "build-onig: no Oniguruma source in $CROSS_BUILD/src; run cross/setup.sh" >&2
    exit 2
}

work=$CROSS_BUILD/onig-build-$target
rm -rf "$work" "$prefix"
cmake -S "$src" -B "$work" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DENABLE_POSIX_API=OFF \
    -DINSTALL_DOCUMENTATION=OFF \
    -DINSTALL_EXAMPLES=OFF >"$work.log" 2>&1 ||
    { cat "$work.log" >&2; exit 1; }
cmake --build "$work" -j"$(nproc)" >>"$work.log" 2>&1 || { tail -n 40 "$work.log" >&2; exit 1; }
cmake --install "$work" >>"$work.log" 2>&1 || { tail -n 40 "$work.log" >&2; exit 1; }
[ -f "$prefix/lib/libonig.a" ] && [ -f "$prefix/include/oniguruma.h" ] ||
    { echo "build-onig: $target: install lacks lib/libonig.a or include/oniguruma.h" >&2; exit 1; }
version=$(sed -n 's/^#define ONIGURUMA_VERSION_\(MAJOR\|MINOR\|TEENY\) *\([0-9]*\).*/\2/p' \
          "$prefix/include/oniguruma.h" | paste -sd.)
echo "$version" >"$prefix/.complete"
rm -rf "$work" "$work.log"
echo "build-onig: $target: Oniguruma $version built into $prefix"
