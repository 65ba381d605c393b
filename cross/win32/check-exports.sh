#!/bin/sh
# Checks a Windows build of the library from the outside:
#   - vexmar.dll is a PE image for the expected machine (x86 for 32, x86-64 for 64, arm64);
#   - it exports exactly JNI_OnLoad, JNI_OnUnload and the natives that javac -h declared,
#     each undecorated (HotSpot looks up Name or _Name@N, never Name@N);
#   - 32-bit: the object file defines each of them as a stdcall symbol _Name@N, N being the bytes
#     of its arguments, which proves the natives were compiled with JNICALL = __stdcall;
#     64-bit and arm64: there is one calling convention and no decoration, so the object defines
#     each as the plain Name, with no _ prefix and no @N suffix;
#   - the DLL imports only system DLLs (libgcc, libstdc++, winpthread and Oniguruma are inside).
# Usage: check-exports.sh 32|64|arm64 HEADER_DIR vexmar.dll OBJECT...
#        (OBJDUMP and NM name the toolchain's tools; default the i686-w64-mingw32 ones; arm64,
#        which binutils here cannot read, is read with LLVM's llvm-readobj and llvm-nm)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
bits=$1 headers=$2 dll=$3
shift 3
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
nm=${NM:-i686-w64-mingw32-nm}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "check-exports: $*" >&2; status=1; }

"$here/list-natives.sh" "$headers" >"$tmp/declared"
awk '{ print $1 }' "$tmp/declared" | sort >"$tmp/declared-names"

[ "$bits" != arm64 ] || nm=${NM:-llvm-nm}
# The COFF header's Machine field, at the offset that the DOS header's e_lfanew (0x3c) gives, + 4.
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
pe=$(od -An -tu4 -j 60 -N4 "$dll" | tr -d ' ')
machine=$(printf '0x%04x' "$(u16 "$dll" $((pe + 4)))")
case $bits in
    32) want=0x014c machine_name=x86 ;;
    64) want=0x8664 machine_name=x86-64 ;;
    arm64) want=0xaa64 machine_name=arm64 ;;
    *) echo "check-exports: bits must be 32, 64 or arm64, not $bits" >&2; exit 2 ;;
esac
[ "$machine" = "$want" ] || fail "$dll has PE machine type $machine, not $want ($machine_name)"
if [ "$bits" = arm64 ]; then
    # llvm-readobj: "Export {" blocks with a "Name: X" line; "Import {" blocks with "Name: X.dll".
    readobj=${READOBJ:-llvm-readobj}
    "$readobj" --coff-exports "$dll" | awk '/^Export \{/ { on = 1 } on && $1 == "Name:" { print $2; on = 0 }' | sort >"$tmp/exported"
    "$readobj" --coff-imports "$dll" | awk '/^Import \{/ { on = 1 } on && $1 == "Name:" { print $2; on = 0 }' >"$tmp/imports"
else
    "$objdump" -p "$dll" >"$tmp/pe"
    # The export name table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
    awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[ *[0-9]+\] / { print $NF; next } on && NF == 0 { on = 0 }' \
        "$tmp/pe" | sort >"$tmp/exported"
    sed -n 's/^\tDLL Name: //p' "$tmp/pe" >"$tmp/imports"
fi
if grep '@' "$tmp/exported" >"$tmp/decorated"; then
    fail "decorated exports (link with -Wl,--kill-at):"
    cat "$tmp/decorated" >&2
fi
if ! diff -u "$tmp/declared-names" "$tmp/exported" >"$tmp/diff"; then
    fail "exports differ from the declared natives (- declared only, + exported only):"
    grep '^[-+][^-+]' "$tmp/diff" >&2 || true
fi

"$nm" --defined-only "$@" | awk '$2 == "T" { print $3 }' | sort -u >"$tmp/defined"
while read -r name bytes; do
    if [ "$bits" = 32 ]; then want="_$name@$bytes" convention=stdcall; else want=$name convention="$machine_name, undecorated"; fi
    if ! grep -qx "$want" "$tmp/defined"; then
        found=$(grep -E "^_?$name(@[0-9]+)?\$" "$tmp/defined" | paste -sd' ' || true)
        fail "the object does not define $want ($convention); found: ${found:-nothing}"
    fi
done <"$tmp/declared"
if [ "$bits" != 32 ] && grep -E '^_?(Java_|JNI_On).*@[0-9]+$' "$tmp/defined" >"$tmp/stdcall"; then
    fail "stdcall-decorated symbols in a 64-bit object:"
    cat "$tmp/stdcall" >&2
fi

if grep -viE '^(kernel32|msvcrt|user32|advapi32|ntdll|ucrtbase|api-ms-win-.*)\.dll$' "$tmp/imports" >"$tmp/foreign"; then
    fail "imports non-system DLLs (link them statically):"
    cat "$tmp/foreign" >&2
fi
case $bits in 32) convention=stdcall ;; 64) convention="x86-64 (undecorated)" ;; *) convention="arm64 (undecorated)" ;; esac
echo "check-exports: $(basename "$dll"): PE $machine_name ($machine), $(wc -l <"$tmp/exported") undecorated exports, $(wc -l <"$tmp/declared") $convention natives checked, imports: $(paste -sd' ' "$tmp/imports")"
exit $status
