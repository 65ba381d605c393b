#!/bin/sh
# The compiler and linker of the Zig toolchains (cross/toolchains/zig-common.cmake):
#   zig-cc.sh ZIG cc|c++ -target TARGET ARGS...
# runs `ZIG cc|c++ -target TARGET ARGS...`, less the link flags that Zig 0.11's driver refuses
# and that have nothing to do there:
#   -Wl,--exclude-libs,ALL  Zig's ELF link already keeps the static libraries' symbols out of the
#                           dynamic table with the version script's "local: *";
#   -Wl,--kill-at           only 32-bit Windows decorates names;
#   -static-libgcc, -static-libstdc++  Zig always links its C++ runtime statically.
set -eu
zig=$1 driver=$2
shift 2
n=$#
while [ "$n" -gt 0 ]; do
    a=$1
    shift
    n=$((n - 1))
    case $a in
        -Wl,--exclude-libs,ALL | -Wl,--kill-at | -static-libgcc | -static-libstdc++) ;;
        *) set -- "$@" "$a" ;;
    esac
done
exec "$zig" "$driver" "$@"
