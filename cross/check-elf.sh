#!/bin/sh
# Checks a Linux build of the library from the outside:
#   - it is an ELF shared object of the expected width and byte order;
#   - it exports exactly JNI_OnLoad, JNI_OnUnload and the natives that javac -h declared;
#   - it needs no libonig and no C++ runtime (libstdc++, libc++, libc++abi, libunwind, libgcc_s:
#     all linked in statically); for musl, it needs musl's libc.so alone and no glibc version;
#   - its stack is not executable (a JVM warns about, and works around, a library that asks for one).
# Usage: check-elf.sh HEADER_DIR LIBRARY BITS little|big [glibc|musl]   (default glibc)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
headers=$1 lib=$2 bits=$3 order=$4 libc=${5:-glibc}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "check-elf: $*" >&2; status=1; }

header=$(readelf -h "$lib")
case $order in little) data="little endian" ;; big) data="big endian" ;; *) echo "bad order $order" >&2; exit 2 ;; esac
echo "$header" | grep -q "Class: *ELF$bits" || fail "$lib is not ELF$bits"
echo "$header" | grep -q "Data: .*$data" || fail "$lib is not $data"
echo "$header" | grep -q "Type: *DYN" || fail "$lib is not a shared object"

"$here/list-natives.sh" "$headers" | awk '{ print $1 }' | sort >"$tmp/declared"
# readelf reads every target's ELF; nm -D of the host binutils may not.
readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $8 != "" { sub(/@.*/, "", $8); print $8 }' |
    sort -u >"$tmp/exported"
if ! diff -u "$tmp/declared" "$tmp/exported" >"$tmp/diff"; then
    fail "exports differ from the declared natives (- declared only, + exported only):"
    grep '^[-+][^-+]' "$tmp/diff" >&2 || true
fi

readelf -lW "$lib" | grep -q 'GNU_STACK.* RW  ' || fail "$lib asks for an executable stack (or has no GNU_STACK header)"

readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$tmp/needed"
if grep -E '^lib(onig|stdc\+\+|c\+\+|c\+\+abi|unwind|gcc_s)[.-]' "$tmp/needed" >&2; then
    fail "needs the libraries above, which should be linked in"
fi
case $libc in
    glibc) ;;
    musl)
        # musl's loader is its libc.so; Alpine resolves "libc.so" (and libc.musl-*.so.1) to it.
        [ "$(paste -sd' ' "$tmp/needed")" = libc.so ] || fail "a musl library must need libc.so alone, not: $(paste -sd' ' "$tmp/needed")"
        if readelf -V "$lib" | grep -q 'GLIBC_'; then fail "a musl library asks for glibc versions: $(readelf -V "$lib" | grep -o 'GLIBC[A-Z_]*[0-9.]*' | sort -u | paste -sd' ')"; fi ;;
    *) echo "check-elf: libc must be glibc or musl, not $libc" >&2; exit 2 ;;
esac
echo "check-elf: $(basename "$lib"): ELF$bits $data $libc, $(wc -l <"$tmp/exported") exports as declared, needs: $(paste -sd' ' "$tmp/needed")"
exit $status
