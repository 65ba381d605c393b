#!/bin/sh
# Checks a macOS build of the library from the outside (with Debian's llvm-objdump; nothing here
# runs macOS programs):
#   - it is a 64-bit Mach-O dylib for the expected CPU, found by its file name (install name
#     @rpath/libvexmar.dylib), not by the folder it was built in;
#   - its export trie holds exactly JNI_OnLoad, JNI_OnUnload and the natives that javac -h declared;
#   - it loads only /usr/lib/libSystem.B.dylib: Oniguruma and libc++ are linked in statically;
#   - its LC_BUILD_VERSION names macOS and the expected minimum version;
#   - on arm64 it carries a code signature (ad hoc), without which Apple silicon refuses to map it.
# Usage: check-macho.sh HEADER_DIR LIBRARY arm64|x86_64 MIN_MACOS
set -eu
here=$(cd "$(dirname "$0")" && pwd)
headers=$1 lib=$2 arch=$3 min=$4
objdump=${OBJDUMP:-llvm-objdump}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "check-macho: $*" >&2; status=1; }

case $arch in arm64) cpu=ARM64 ;; x86_64) cpu=X86_64 ;; *) echo "check-macho: arch must be arm64 or x86_64, not $arch" >&2; exit 2 ;; esac
"$objdump" --macho --private-header "$lib" >"$tmp/header" || { echo "check-macho: $lib is not Mach-O" >&2; exit 1; }
# "MH_MAGIC_64 ARM64 ALL 0x00 DYLIB ..." under the column names magic, cputype, ..., filetype
set -- $(awk '$1 ~ /^MH_(C|)MAGIC/ { print $1, $2, $5 }' "$tmp/header")
[ "${1:-}" = MH_MAGIC_64 ] || fail "$lib is not 64-bit Mach-O (${1:-no header})"
[ "${2:-}" = "$cpu" ] || fail "$lib is for CPU ${2:-?}, not $cpu"
[ "${3:-}" = DYLIB ] || fail "$lib is a ${3:-?}, not a DYLIB"

"$objdump" --macho --private-headers "$lib" >"$tmp/commands"
# Each load command's name lines: "cmd LC_..." then its fields.
awk '$1 == "cmd" { cmd = $2 } cmd == "LC_ID_DYLIB" && $1 == "name" { print $2 }' "$tmp/commands" >"$tmp/id"
[ "$(cat "$tmp/id")" = @rpath/libvexmar.dylib ] || fail "install name is $(cat "$tmp/id"), not @rpath/libvexmar.dylib"
awk '$1 == "cmd" { cmd = $2 } cmd ~ /^LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB$/ && $1 == "name" { print $2 }' \
    "$tmp/commands" >"$tmp/loads"
if [ "$(paste -sd' ' "$tmp/loads")" != /usr/lib/libSystem.B.dylib ]; then
    fail "loads $(paste -sd' ' "$tmp/loads"), not libSystem alone (link the others in)"
fi
platform=$(awk '$1 == "cmd" { cmd = $2 } cmd == "LC_BUILD_VERSION" && $1 == "platform" { print $2 }' "$tmp/commands")
minos=$(awk '$1 == "cmd" { cmd = $2 } cmd == "LC_BUILD_VERSION" && $1 == "minos" { print $2 }' "$tmp/commands")
[ "$platform" = macos ] || fail "LC_BUILD_VERSION platform is '${platform:-none}', not macos"
[ "$minos" = "$min" ] || fail "minimum macOS is '${minos:-none}', not $min"
grep -q 'cmd LC_VERSION_MIN_MACOSX' "$tmp/commands" && fail "has an old LC_VERSION_MIN_MACOSX beside LC_BUILD_VERSION"
signed=no
grep -q 'cmd LC_CODE_SIGNATURE' "$tmp/commands" && signed=yes
[ "$arch" != arm64 ] || [ "$signed" = yes ] || fail "an arm64 library without LC_CODE_SIGNATURE does not load on Apple silicon"

"$here/list-natives.sh" "$headers" | awk '{ print "_" $1 }' | sort >"$tmp/declared"
"$objdump" --macho --exports-trie "$lib" | awk '$1 ~ /^0x/ { print $2 }' | sort -u >"$tmp/exported"
if ! diff -u "$tmp/declared" "$tmp/exported" >"$tmp/diff"; then
    fail "exports differ from the declared natives (- declared only, + exported only; $(wc -l <"$tmp/exported") exported):"
    grep '^[-+][^-+]' "$tmp/diff" | head -n 20 >&2 || true
fi
echo "check-macho: $(basename "$lib"): Mach-O $cpu dylib, macOS $minos and later, $(wc -l <"$tmp/exported") exports, loads: $(paste -sd' ' "$tmp/loads"), code signature: $signed"
exit $status
