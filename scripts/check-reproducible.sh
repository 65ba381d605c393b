#!/usr/bin/env bash
# Checks that two builds of one tree in different folders give the same bytes. The project's
# files (as git lists them, with their changes) are copied into two folders of different names and
# lengths, and in each, one after the other:
#   - the host library is built with its debug information (build/libvexmar.so);
#   - for one target of each linker of the cross matrix (GNU ld: aarch64-linux-gnu,
#     x86_64-w64-mingw32; Zig's: aarch64-macos, aarch64-windows-gnu, x86_64-linux-musl, where the
#     tree has them) whose Oniguruma cross/build-onig.sh has built, the library alone, before
#     staging strips it;
#   - scripts/package.sh package makes the three jars, from the natives the cross matrix staged
#     (build/cross/bundle) or else from the copy's host library, dated by the commit.
# Then each pair must be byte-identical (for jars that differ it lists the entries that do), and
# no library that the matrix staged for the jar may name this tree's or the cross build's folder.
# Only the native libraries are compiled, without the tests: under a minute with four cores.
# Usage: scripts/check-reproducible.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cross_build=${VEXMAR_CROSS_BUILD:-$root/build/cross}
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$root"
"$root/scripts/setup.sh"

# The commit's date, for both: neither copy is a git checkout.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
copies=("$tmp/one" "$tmp/second-copy")
for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy" 2>/dev/null || true
done

# One target of each linker of the cross matrix that this tree has: GNU ld for ELF and for PE, and
# LLVM's for Mach-O, PE and ELF (the Zig toolchains).
cross_targets=()
for t in aarch64-linux-gnu x86_64-w64-mingw32 aarch64-macos aarch64-windows-gnu x86_64-linux-musl; do
    [ -f "cross/toolchains/$t.cmake" ] || continue
    if [ -f "$cross_build/onig-$t/.complete" ]; then
        cross_targets+=("$t")
    else
        echo "check-reproducible: $t: skipped (no Oniguruma built for it in $cross_build; cross/run-matrix.sh builds it)"
    fi
done

build_copy() {
    local copy=$1 t
    cmake -S "$copy" -B "$copy/build" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$copy/build" -j"$jobs" --target vexmar >/dev/null
    for t in "${cross_targets[@]}"; do
        # The matrix's own build of the engine (and of winpthreads for Zig's Windows), and its tools.
        VEXMAR_CROSS_BUILD=$cross_build cmake -S "$copy/cross" -B "$copy/build/cross/$t" \
            -DCMAKE_TOOLCHAIN_FILE="$copy/cross/toolchains/$t.cmake" \
            -DVEXMAR_ONIG_PREFIX="$cross_build/onig-$t" -DVEXMAR_WINPTHREADS_PREFIX="$cross_build/winpthreads-$t" \
            --no-warn-unused-cli >/dev/null
        VEXMAR_CROSS_BUILD=$cross_build cmake --build "$copy/build/cross/$t" -j"$jobs" --target vexmar >/dev/null
    done
    # The natives the matrix staged, or (none staged) the copy's own host library.
    VEXMAR_CROSS_BUILD=$cross_build "$copy/scripts/package.sh" package >/dev/null
}
# One after the other, so that anything taken from the clock differs between the two.
status=0
for copy in "${copies[@]}"; do
    build_copy "$copy" >"$copy.log" 2>&1 ||
        { echo "check-reproducible: the build in $copy failed:" >&2; tail -n 30 "$copy.log" >&2; status=1; }
done
[ "$status" = 0 ] || exit 1

one=${copies[0]} two=${copies[1]}
files=(build/libvexmar.so)
for t in "${cross_targets[@]}"; do
    for name in libvexmar.so vexmar.dll libvexmar.dylib; do
        [ -f "$one/build/cross/$t/$name" ] && files+=("build/cross/$t/$name")
    done
done
version=$(sed -n 's/^project(vexmar VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
for suffix in "" -sources -javadoc; do
    files+=("build/maven/target/vexmar-$version$suffix.jar")
done
for f in "${files[@]}"; do
    if cmp -s "$one/$f" "$two/$f"; then
        echo "check-reproducible: $f: identical ($(stat -c %s "$one/$f") bytes)"
        continue
    fi
    status=1
    echo "check-reproducible: $f differs between $one and $two" >&2
    case $f in
        *.jar)
            diff <(unzip -Z -l "$one/$f" | sed 1,2d) <(unzip -Z -l "$two/$f" | sed 1,2d) | head -n 20 >&2 || true
            diff <(unzip -v "$one/$f" | awk '{ print $7, $8 }') <(unzip -v "$two/$f" | awk '{ print $7, $8 }') |
                sed -n 's/^[<>] /  entry content differs: /p' | sort -u | head -n 20 >&2 || true ;;
        *) cmp "$one/$f" "$two/$f" >&2 || true
           grep -a -o -m 3 "$tmp/[a-z-]*" "$one/$f" | sort -u | sed 's/^/  holds the path /' >&2 || true ;;
    esac
done
# The libraries the matrix staged, which the jar bundles: no folder of the machine that built them.
if [ -d "$cross_build/bundle/vexmar/native" ]; then
    for lib in $(find "$cross_build/bundle/vexmar/native" -type f ! -name '*.sha256' | sort); do
        for dir in "$root" "$cross_build" "$(realpath "$cross_build")"; do
            if LC_ALL=C grep -a -q -F "$dir/" "$lib"; then
                echo "check-reproducible: ${lib#"$cross_build"/} holds the path $dir/:" >&2
                LC_ALL=C grep -a -o -E "$dir/[[:print:]]{0,60}" "$lib" | sort -u | head -n 5 | sed 's/^/  /' >&2
                status=1
                break
            fi
        done
    done
    [ "$status" = 0 ] && echo "check-reproducible: the staged libraries name no build folder"
fi
[ "$status" = 0 ] && echo "check-reproducible: two builds in different folders gave the same ${#files[@]} files"
exit $status
