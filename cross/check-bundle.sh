#!/bin/sh
# Checks the bundle jar: each given JVM, started in a folder that holds only the jar, with no
# java.library.path and no vexmar.library.path, loads the library that the loader extracted from
# the jar for its platform; the jar holds a library for each platform of the matrix, with its
# digest, built for that folder's machine; no bundled Linux library needs libonig, each glibc one
# stays within the glibc floor (check-glibc.sh) and each musl one needs musl's libc.so alone.
# Usage: check-bundle.sh [JAR [JAVA...]]   (default build/vexmar-bundle.jar and the host's java;
#                                            cross/jvm/java-i386, java-s390x, java-arm64 work too)
# VEXMAR_BUNDLE_PLATFORMS overrides the folders the jar must hold (space-separated).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
jar=$(realpath "${1:-${VEXMAR_HOST_BUILD:-$here/../build}/vexmar-bundle.jar}")
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- java
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
mkdir "$tmp/run" "$tmp/libs" "$tmp/smoke"
cp "$jar" "$tmp/run/vexmar-bundle.jar"
javac --release 17 -d "$tmp/smoke" -cp "$jar" "$here/tools/BundleSmoke.java"
for java in "$@"; do
    if out=$(cd "$tmp/run" && "$java" -Djava.library.path="$tmp/run/none" -cp "vexmar-bundle.jar:$tmp/smoke" BundleSmoke 2>&1); then
        case $out in
            *" from /tmp/vexmar-"*) echo "check-bundle: $(basename "$java"): $out" ;;
            *) echo "check-bundle: $(basename "$java"): not loaded from an extracted copy: $out" >&2; status=1 ;;
        esac
    else
        echo "check-bundle: $(basename "$java"): the bundle did not load:" >&2
        echo "$out" | sed 's/^/  /' >&2
        status=1
    fi
done
(cd "$tmp/libs" && jar xf "$jar" vexmar/native)
# Each folder as the loader names it (NativeLibrary.platform()), and the machine its library is for:
# readelf's Machine line for Linux, the PE header's Machine field for Windows, the Mach-O header's
# cputype for macOS.
machine_of() {
    case $1 in
        linux-x86_64) echo "Advanced Micro Devices X86-64" ;;
        linux-x86) echo "Intel 80386" ;;
        linux-s390x) echo "IBM S/390" ;;
        linux-ppc) echo "PowerPC" ;;
        linux-aarch64) echo "AArch64" ;;
        windows-x86) echo 0x014c ;;
        windows-x86_64) echo 0x8664 ;;
        linux-musl-x86_64) echo "Advanced Micro Devices X86-64" ;;
        linux-musl-aarch64) echo "AArch64" ;;
        macos-aarch64) echo 0x0100000c ;;
        macos-x86_64) echo 0x01000007 ;;
        windows-aarch64) echo 0xaa64 ;;
        *) echo unknown ;;
    esac
}
ALL_PLATFORMS="linux-x86_64 linux-x86 linux-s390x linux-ppc linux-aarch64 windows-x86 windows-x86_64
    linux-musl-x86_64 linux-musl-aarch64 macos-aarch64 macos-x86_64 windows-aarch64"
for platform in ${VEXMAR_BUNDLE_PLATFORMS:-$ALL_PLATFORMS}; do
    dir=$tmp/libs/vexmar/native/$platform
    case $platform in windows-*) file=vexmar.dll ;; macos-*) file=libvexmar.dylib ;; *) file=libvexmar.so ;; esac
    if [ ! -f "$dir/$file" ] || [ ! -f "$dir/$file.sha256" ]; then
        echo "check-bundle: no $platform/$file with its .sha256 in the jar" >&2
        status=1
        continue
    fi
    if ! (cd "$dir" && sha256sum --quiet -c "$file.sha256" >/dev/null 2>&1); then
        echo "check-bundle: $platform/$file does not match its .sha256" >&2
        status=1
    fi
    case $file in
        *.dll)
            pe=$(od -An -tu4 -j 60 -N4 "$dir/$file" | tr -d ' ')
            machine=$(printf '0x%04x' "$(od -An -tu2 -j $((pe + 4)) -N2 "$dir/$file" | tr -d ' ')") ;;
        *.dylib)
            # 64-bit Mach-O (magic 0xfeedfacf, little-endian) and its cputype.
            magic=$(printf '0x%08x' "$(od -An -tu4 -N4 "$dir/$file" | tr -d ' ')")
            [ "$magic" = 0xfeedfacf ] || { echo "check-bundle: $platform/$file is not 64-bit Mach-O ($magic)" >&2; status=1; }
            machine=$(printf '0x%08x' "$(od -An -tu4 -j 4 -N4 "$dir/$file" | tr -d ' ')") ;;
        *) machine=$(readelf -h "$dir/$file" | sed -n 's/^ *Machine: *//p') ;;
    esac
    if [ "$machine" != "$(machine_of "$platform")" ]; then
        echo "check-bundle: $platform/$file is for machine $machine, not $(machine_of "$platform")" >&2
        status=1
    fi
done
for lib in $(find "$tmp/libs" -name '*.so' ! -path '*/linux-musl-*' | sort); do
    "$here/check-glibc.sh" "$lib" || status=1
done
for lib in $(find "$tmp/libs" -name '*.so' | sort); do
    name=${lib#"$tmp/libs/"}
    needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ')
    case $name:" $needed " in
        *:*" libonig"*) echo "check-bundle: $name needs libonig ($needed)" >&2; status=1 ;;
        */linux-musl-*:" libc.so ") echo "check-bundle: $name needs only: $needed" ;;
        */linux-musl-*) echo "check-bundle: $name, a musl library, needs more than libc.so: $needed" >&2; status=1 ;;
        *) echo "check-bundle: $name needs only: $needed" ;;
    esac
done
exit $status
