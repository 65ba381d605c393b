#!/bin/sh
# Checks cpu_model.c against libgcc's own CPU model: the features program built with Zig and the
# shim, and the same source built with the host's gcc, must print the same features natively and
# on CPUs that qemu-x86_64 emulates without AVX2, AVX, SSE4 or SSSE3.
# Usage: compare.sh ZIG_FEATURES_PROGRAM FEATURES_SOURCE
set -eu
zig_program=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 "$source" -o "$tmp/reference"
status=0 n=0
for cpu in native Haswell Westmere core2duo qemu64; do
    if [ "$cpu" = native ]; then
        got=$("$zig_program") want=$("$tmp/reference")
    else
        got=$(qemu-x86_64-static -cpu "$cpu" "$zig_program" 2>/dev/null)
        want=$(qemu-x86_64-static -cpu "$cpu" "$tmp/reference" 2>/dev/null)
    fi
    n=$((n + 1))
    if [ "$got" = "$want" ]; then
        echo "ok - $cpu: $got"
    else
        echo "FAIL - $cpu: cpu_model.c says $got, libgcc says $want"
        status=1
    fi
done
echo "cpu-model: $n CPUs compared with libgcc"
exit $status
