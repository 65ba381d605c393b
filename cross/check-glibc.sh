#!/bin/sh
# Checks that a Linux build of the library loads on an older glibc than the one it was built
# against: no symbol it imports asks for a GLIBC version above the floor, and it asks for no
# GLIBCXX or CXXABI version at all (libstdc++ is linked in, never needed from the system).
# Both the versioned imports (--dyn-syms) and the version needs (-V) are read, so a version
# needed without a symbol naming it is caught as well.
# Usage: check-glibc.sh LIBRARY [FLOOR]      (FLOOR default 2.17)
set -eu
lib=$1 floor=${2:-2.17}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "check-glibc: $*" >&2; status=1; }

# Undefined, versioned symbols: "name@VERSION" (the "(n)" index after it is dropped).
readelf --dyn-syms -W "$lib" | awk '$7 == "UND" && $8 ~ /@/ { print $8 }' | sort -u >"$tmp/imports"
readelf -V -W "$lib" | sed -n 's/.*Name: \([A-Z][A-Z_]*[0-9.]*\) .*Flags.*/\1/p' | sort -u >"$tmp/needs"
[ -s "$tmp/needs" ] || fail "$lib has no version needs at all (not a dynamically linked glibc library?)"

# GLIBC_2.x versions above the floor, and the symbols that ask for them.
above() { [ "$(printf '%s\n%s\n' "$1" "$floor" | sort -V | tail -n1)" != "$floor" ]; }
highest=$(sed -n 's/^GLIBC_\([0-9.]*\)$/\1/p' "$tmp/needs" | sort -V | tail -n1)
for v in $(sed -n 's/^GLIBC_\([0-9.]*\)$/\1/p' "$tmp/needs"); do
    if above "$v"; then
        syms=$(grep "@GLIBC_$v\$" "$tmp/imports" | sed 's/@.*//' | paste -sd' ' || true)
        fail "needs GLIBC_$v (above $floor) for: ${syms:-no symbol named}"
    fi
done
if grep -E '^(GLIBCXX|CXXABI)_' "$tmp/needs" >"$tmp/cxx"; then
    fail "needs the system's libstdc++: $(paste -sd' ' "$tmp/cxx")"
fi
echo "check-glibc: $(basename "$lib"): highest GLIBC_${highest:-none} (floor $floor), $(wc -l <"$tmp/imports") versioned imports, needs: $(paste -sd' ' "$tmp/needs")"
exit $status
