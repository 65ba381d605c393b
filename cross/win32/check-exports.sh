#!/bin/sh
# Checks the 32-bit Windows build from the outside:
#   - vexmar.dll exports exactly JNI_OnLoad, JNI_OnUnload and the natives that javac -h declared,
#     each undecorated (HotSpot looks up Name or _Name@N, never Name@N);
#   - the object file defines each of them as a stdcall symbol _Name@N, N being the bytes of its
#     arguments, which proves the natives were compiled with JNICALL = __stdcall;
#   - the DLL imports only system DLLs (libgcc, libstdc++, winpthread and Oniguruma are inside).
# Usage: check-exports.sh HEADER_DIR vexmar.dll OBJECT...
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
headers=$1 dll=$2
shift 2
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
nm=${NM:-i686-w64-mingw32-nm}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "check-exports: $*" >&2; status=1; }

"$here/list-natives.sh" "$headers" >"$tmp/declared"
awk '{ print $1 }' "$tmp/declared" | sort >"$tmp/declared-names"

"$objdump" -p "$dll" >"$tmp/pe"
grep -q 'i386' "$tmp/pe" || fail "$dll is not a 32-bit x86 image"
# The export name table: lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[ *[0-9]+\] / { print $NF; next } on && NF == 0 { on = 0 }' \
    "$tmp/pe" | sort >"$tmp/exported"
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
    if ! grep -qx "_$name@$bytes" "$tmp/defined"; then
        found=$(grep -E "^_?$name(@[0-9]+)?\$" "$tmp/defined" | paste -sd' ' || true)
        fail "the object does not define _$name@$bytes (stdcall); found: ${found:-nothing}"
    fi
done <"$tmp/declared"

sed -n 's/^\tDLL Name: //p' "$tmp/pe" >"$tmp/imports"
if grep -viE '^(kernel32|msvcrt|user32|advapi32|ntdll|ucrtbase|api-ms-win-.*)\.dll$' "$tmp/imports" >"$tmp/foreign"; then
    fail "imports non-system DLLs (link them statically):"
    cat "$tmp/foreign" >&2
fi
echo "check-exports: $(basename "$dll"): $(wc -l <"$tmp/exported") undecorated exports, $(wc -l <"$tmp/declared") stdcall natives checked, imports: $(paste -sd' ' "$tmp/imports")"
exit $status
