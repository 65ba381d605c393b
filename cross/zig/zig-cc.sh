#!/bin/sh
# The compiler and linker of the Zig toolchains (cross/toolchains/zig-common.cmake):
#   zig-cc.sh ZIG cc|c++ -target TARGET ARGS...
# runs `ZIG cc|c++ -target TARGET ARGS...`, less the link flags that Zig 0.11's driver refuses
# and that have nothing to do there:
#   -Wl,--exclude-libs,ALL  Zig's ELF link already keeps the static libraries' symbols out of the
#                           dynamic table with the version script's "local: *";
#   -Wl,--kill-at           only 32-bit Windows decorates names;
#   -static-libgcc, -static-libstdc++  Zig always links its C++ runtime statically.
# Two links are made again, from what Zig says with -v that it links, so that only the JNI names
# leave the library:
#   - macOS, when the link names -Wl,-exported_symbols_list: Zig's Mach-O linker takes no such
#     list, and would export every symbol of the static libc++. LLVM's ld64.lld (Debian's lld)
#     links the same inputs with the list, the target's architecture and minimum macOS, against
#     Zig's libSystem stubs.
#   - Windows, for a DLL: Zig builds its static libunwind with each function marked dllexport
#     (libunwind's _LIBUNWIND_HIDE_SYMBOLS unset), so a DLL that pulls it in exports 27 unwinder
#     names. Zig's own lld-link links the same inputs with a copy of that libunwind whose objects
#     lack their .drectve sections (the -export: and -exclude-symbols: directives alone).
set -eu
zig=$1 driver=$2
shift 2
target= exports= out=
prev=
n=$#
while [ "$n" -gt 0 ]; do
    a=$1
    shift
    n=$((n - 1))
    case $prev in -target) target=$a ;; -o) out=$a ;; esac
    prev=$a
    case $a in
        -Wl,--exclude-libs,ALL | -Wl,--kill-at | -static-libgcc | -static-libstdc++) ;;
        -Wl,-exported_symbols_list,*) exports=${a#-Wl,-exported_symbols_list,} ;;
        *) set -- "$@" "$a" ;;
    esac
done
# Zig's link with -v, its output in $tmp/log: on success only its warnings are shown (-v also
# prints clang's search paths and each command line).
zig_link() {
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    "$zig" "$driver" "$@" -v 2>"$tmp/log" || { cat "$tmp/log" >&2; exit 1; }
    grep -E 'warning:' "$tmp/log" >&2 || true
}
case $target in
    *-windows-gnu)
        case " $* " in *" -shared "*) ;; *) exec "$zig" "$driver" "$@" ;; esac
        zig_link "$@"
        line=$(grep '^lld-link ' "$tmp/log" | tail -n 1)
        [ -n "$line" ] || { echo "zig-cc: zig -v printed no lld-link line" >&2; exit 1; }
        # shellcheck disable=SC2086
        set -- ${line#lld-link }
        n=$# found=0
        while [ "$n" -gt 0 ]; do
            a=$1
            shift
            n=$((n - 1))
            case $a in
                # No PDB: its GUID and its record of Zig's temporary objects differ at every link, and
                # so would the DLL's debug directory; the DLL is stripped for the jar anyway.
                -DEBUG | -DEBUG:* | -PDB:* | -PDBALTPATH:*) continue ;;
                */unwind.lib)
                    mkdir "$tmp/unwind"
                    (cd "$tmp/unwind" && llvm-ar x "$a" && for o in *; do llvm-objcopy --remove-section=.drectve "$o"; done &&
                        llvm-ar rcs "$tmp/unwind.lib" ./*)
                    a=$tmp/unwind.lib found=1 ;;
            esac
            set -- "$@" "$a"
        done
        [ "$found" = 1 ] || exit 0
        "$zig" lld-link -Brepro "$@"
        exit ;;
    *-macos*) ;;
    *)
        [ -z "$exports" ] || { echo "zig-cc: -exported_symbols_list is for macOS targets only" >&2; exit 2; }
        exec "$zig" "$driver" "$@" ;;
esac
[ -n "$exports" ] || exec "$zig" "$driver" "$@"
[ -n "$out" ] || { echo "zig-cc: a link with an exported symbols list needs -o" >&2; exit 2; }

case $target in
    aarch64-*) arch=arm64 ;;
    x86_64-*) arch=x86_64 ;;
    *) echo "zig-cc: no Mach-O architecture for $target" >&2; exit 2 ;;
esac
min=${target#*-macos.}
case $min in [0-9]*) ;; *) echo "zig-cc: $target names no minimum macOS (e.g. aarch64-macos.11.0)" >&2; exit 2 ;; esac
lld=$(command -v ld64.lld-14 || command -v ld64.lld) || { echo "zig-cc: no ld64.lld (Debian's lld)" >&2; exit 1; }
zig_link "$@"
line=$(grep '^zig ld ' "$tmp/log" | tail -n 1)
[ -n "$line" ] || { echo "zig-cc: zig -v printed no link line" >&2; exit 1; }
# The stubs of libSystem for the minimum macOS (Zig ships one per major version).
major=${min%%.*}
lib_dir=$("$zig" env | sed -n 's/^ *"lib_dir": "\(.*\)",$/\1/p')
tbd=$lib_dir/libc/darwin/libSystem.$major.tbd
[ -f "$tbd" ] || { echo "zig-cc: no $tbd" >&2; exit 1; }
mkdir "$tmp/sys"
ln -s "$tbd" "$tmp/sys/libSystem.tbd"
# Zig's link line, less its "-lc" (libSystem is the C library): its inputs are paths without
# spaces (the build tree and Zig's cache).
# shellcheck disable=SC2086
set -- ${line#zig ld }
n=$#
while [ "$n" -gt 0 ]; do
    a=$1
    shift
    n=$((n - 1))
    [ "$a" = -lc ] || set -- "$@" "$a"
done
# -S: no debug map (its STABS name the build tree's objects); the DWARF stays in those objects.
# A strip after the link would void the ad hoc code signature that arm64 needs.
"$lld" -arch "$arch" -platform_version macos "$min" "$min" -exported_symbols_list "$exports" \
    -undefined error -S -L "$tmp/sys" "$@"
