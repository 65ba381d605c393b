#!/usr/bin/env bash
# The licence and the third-party notices of the Maven artifact's jars.
#
#   notices.sh stage NATIVES OUT   writes OUT/META-INF/: LICENSE and NOTICE (the project's), and,
#                                  for the libraries under NATIVES/vexmar/native/<folder>/, the
#                                  notice of each component they contain (licenses/...) and
#                                  THIRD-PARTY.txt, which says what each library contains and
#                                  where its notice is. With no NATIVES (-), only the first two.
#   notices.sh check JAR...        fails unless each jar holds META-INF/LICENSE (this LICENSE) and
#                                  META-INF/NOTICE, and, for each library it bundles, THIRD-PARTY.txt
#                                  names it and the jar holds the notice of each of its components.
#
# A library's components are what notices/bundled.txt lists for its folder; each is also looked for
# in the library's bytes, and either mismatch fails: a component found that the row lacks (the table
# is out of date) and one of the row neither found nor loaded from the system (the link changed, or
# the way it is recognised did). The components:
#
#   oniguruma          the engine's error messages ("end pattern at escape"). Notice: COPYING of the
#                      Oniguruma source that cross/build-onig.sh built for the folder's target
#                      ($VEXMAR_CROSS_BUILD/src/libonig-<version>/, the version it recorded). Loaded
#                      from the system when the library needs libonig.so.* (the host build).
#   gcc-runtime        "GCC: (" (the compiler's mark in its objects: libstdc++, libgcc and the start
#                      files). No notice: the GCC Runtime Library Exception lets code compiled by
#                      GCC be combined with these libraries and conveyed under terms of one's choice.
#   mingw-w64-runtime  "Mingw-w64 runtime failure" (its DLL start-up and pseudo-relocation code).
#   winpthreads        its internal symbols or source paths (__pthread_self_lite, ...). Loaded from
#                      the system when the library imports libwinpthread-1.dll.
#                      Notice of both, built by GCC: the copyright file of the Debian package that
#                      holds the libwinpthread.a that the target's compiler links
#                      (mingw-w64-<arch>-dev), which covers both with their licences. Built by Zig:
#                      Zig's own mingw-w64 COPYING, and the COPYING of the winpthreads source that
#                      the matrix built ($VEXMAR_CROSS_BUILD/src/winpthreads-<version>/).
#   zig-runtime        "libc++abi" (its messages): LLVM's libc++, libc++abi and libunwind and Zig's
#                      compiler_rt, which Zig links in. Notice: their LICENSE.TXT files and Zig's
#                      LICENSE, from the Zig that the matrix installed ($VEXMAR_CROSS_BUILD/zig).
#                      The LLVM exception waives the notice for the Apache-2.0 part, but the legacy
#                      NCSA/MIT terms of older code in them and Zig's MIT terms do not.
# Which compiler built a folder's library is read from its toolchain file (cross/toolchains/*.cmake
# with that VEXMAR_NATIVE_ID; Zig's set VEXMAR_ZIG_TARGET).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
cross_build=${VEXMAR_CROSS_BUILD:-$root/build/cross}
table=$root/notices/bundled.txt

fail() { echo "notices: $*" >&2; exit 1; }

# The components notices/bundled.txt lists for a folder (the first row whose pattern matches).
row_of() {
    local folder=$1 pattern components
    while read -r pattern components; do
        case $pattern in '#'* | '') continue ;; esac
        # shellcheck disable=SC2254
        case $folder in $pattern) echo "$components"; return 0 ;; esac
    done <"$table"
    return 1
}

found_in() {
    local component=$1 lib=$2 marker
    case $component in
        oniguruma) marker='end pattern at escape' ;;
        gcc-runtime) marker='GCC: \(' ;;
        mingw-w64-runtime) marker='Mingw-w64 runtime failure' ;;
        winpthreads) marker='__pthread_self_lite|_pthread_cleanup_dest|winpthreads' ;;
        zig-runtime) marker='libc\+\+abi' ;;
        *) fail "no way to recognise component '$component' (notices/bundled.txt)" ;;
    esac
    LC_ALL=C grep -a -q -E "$marker" "$lib"
}

# Whether the library loads the component as a library of the system instead of holding it.
from_system() {
    local component=$1 lib=$2 needed
    case $lib in
        *.dll)
            case $component in
                winpthreads) LC_ALL=C grep -a -q -i 'libwinpthread-1\.dll' "$lib" ;;
                *) return 1 ;;
            esac ;;
        *)
            needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
            case $component in
                oniguruma) echo "$needed" | grep -q '^libonig\.so' ;;
                gcc-runtime) echo "$needed" | grep -q '^libstdc++\.so' ;;
                *) return 1 ;;
            esac ;;
    esac
}

# zig or gnu: the compiler of a folder's library.
kind_of() {
    local toolchain
    toolchain=$(toolchain_of "$1") || true
    if [ -n "$toolchain" ] && grep -q '^set(VEXMAR_ZIG_TARGET ' "$toolchain"; then echo zig; else echo gnu; fi
}

# The notice files of a component of a folder's library, as paths under META-INF/ (none: no notice
# needed).
notice_files() {
    local component=$1 kind
    kind=$(kind_of "$2")
    case $component-$kind in
        oniguruma-*) echo licenses/oniguruma/COPYING ;;
        mingw-w64-runtime-gnu | winpthreads-gnu) echo licenses/mingw-w64/copyright ;;
        mingw-w64-runtime-zig) echo licenses/mingw-w64-runtime/COPYING ;;
        winpthreads-zig) echo licenses/winpthreads/COPYING ;;
        zig-runtime-*) printf '%s\n' licenses/llvm/libcxx-LICENSE.TXT licenses/llvm/libcxxabi-LICENSE.TXT \
                           licenses/llvm/libunwind-LICENSE.TXT licenses/zig/LICENSE ;;
        *) ;;
    esac
}

describe() {
    case $1 in
        oniguruma) echo "Oniguruma (BSD-2-Clause)" ;;
        gcc-runtime) echo "GCC's runtime libraries: libstdc++, libgcc, start files (GPL-3.0 with the GCC Runtime Library Exception)" ;;
        mingw-w64-runtime) echo "the mingw-w64 runtime (ZPL-2.1, public domain and others)" ;;
        winpthreads) echo "mingw-w64's winpthreads (MIT and BSD-3-Clause)" ;;
        zig-runtime) echo "LLVM's libc++, libc++abi, libunwind (Apache-2.0 with LLVM exception; legacy NCSA/MIT) and Zig's compiler_rt (MIT)" ;;
    esac
}

# Prints "component in" or "component system" for each component of the library's row, and fails
# on a folder with no row or a mismatch between the row and the library.
analyse() {
    local folder=$1 lib=$2 row component status=0
    row=$(row_of "$folder") || fail "vexmar/native/$folder/: no row in notices/bundled.txt; say what its library contains there"
    for component in oniguruma gcc-runtime mingw-w64-runtime winpthreads zig-runtime; do
        case " $row " in *" $component "*) continue ;; esac
        if found_in "$component" "$lib"; then
            echo "notices: $folder/$(basename "$lib") contains $component, which notices/bundled.txt does not list for $folder" >&2
            status=1
        fi
    done
    for component in $row; do
        if found_in "$component" "$lib"; then
            echo "$component in"
        elif from_system "$component" "$lib"; then
            echo "$component system"
        else
            echo "notices: $folder/$(basename "$lib"): no sign of $component, which notices/bundled.txt lists for $folder" >&2
            status=1
        fi
    done
    return $status
}

# The bundled libraries under a folder holding vexmar/native/: "folder path" lines.
libraries() {
    local dir
    for dir in "$1"/vexmar/native/*/; do
        [ -d "$dir" ] || continue
        find "$dir" -maxdepth 1 -type f ! -name '*.sha256' | sort | while read -r lib; do
            echo "$(basename "$dir") $lib"
        done
    done
}

toolchain_of() {
    grep -l "^set(VEXMAR_NATIVE_ID $1)" "$root"/cross/toolchains/*.cmake | head -n1
}

# The Zig that the matrix installed: its folder (the zig program and lib/).
zig_home() {
    local zig
    zig=$(find "$cross_build/zig" -name zig -type f -perm -u+x 2>/dev/null | head -n1)
    [ -n "$zig" ] || fail "no Zig in $cross_build/zig (cross/setup.sh)"
    dirname "$zig"
}

# Copies the notice file META-INF/<dest> of a component of a folder's library into OUT; one already
# there must be the same file. Prints where it came from, without this machine's folders.
stage_notice() {
    local component=$1 folder=$2 dest=$3 out=$4 source origin toolchain target version triple archive package zig
    toolchain=$(toolchain_of "$folder") || true
    [ -n "$toolchain" ] || fail "$folder: no cross/toolchains/ file sets VEXMAR_NATIVE_ID $folder"
    target=$(basename "$toolchain" .cmake)
    case $component-$(kind_of "$folder") in
        oniguruma-*)
            [ -f "$cross_build/onig-$target/.complete" ] ||
                fail "$folder: no Oniguruma build for $target in $cross_build (cross/build-onig.sh)"
            version=$(cat "$cross_build/onig-$target/.complete")
            source=$cross_build/src/libonig-$version/COPYING
            origin="COPYING of the Oniguruma $version source that was built: Debian's $(sed -n \
                '1s/^\([^ ]*\) (\([^)]*\)).*/\1 \2/p' "$(dirname "$source")/debian/changelog")" ;;
        mingw-w64-runtime-gnu | winpthreads-gnu)
            triple=$(sed -n 's/^set(VEXMAR_TRIPLE \(.*\))/\1/p' "$toolchain")
            archive=$("$triple-gcc-posix" -print-file-name=libwinpthread.a)
            package=$(dpkg -S "$(realpath "$archive")" | sed 's/:.*//')
            version=$(dpkg-query -W -f='${Version}' "$package")
            source=/usr/share/doc/$package/copyright
            origin="$source of Debian's $package $version" ;;
        winpthreads-zig)
            source=$(ls -d "$cross_build"/src/winpthreads-*/ 2>/dev/null | head -n1)COPYING
            version=$(basename "$(dirname "$source")")
            origin="COPYING of the ${version/-/ } source that was built" ;;
        mingw-w64-runtime-zig | zig-runtime-zig)
            zig=$(zig_home)
            case $dest in
                licenses/mingw-w64-runtime/COPYING) source=$zig/lib/libc/mingw/COPYING ;;
                licenses/llvm/*-LICENSE.TXT) source=$zig/lib/$(basename "$dest" -LICENSE.TXT)/LICENSE.TXT ;;
                licenses/zig/LICENSE) source=$zig/LICENSE ;;
            esac
            origin="${source#"$zig"/} of Zig $("$zig/zig" version)" ;;
        *) fail "$folder: no source known for the $component notice $dest" ;;
    esac
    [ -s "$source" ] || fail "$folder: no $source, the notice of $component"
    if [ -f "$out/META-INF/$dest" ]; then
        cmp -s "$source" "$out/META-INF/$dest" ||
            fail "$folder: $source differs from the $component notice already staged from another target"
    else
        mkdir -p "$(dirname "$out/META-INF/$dest")"
        cp "$source" "$out/META-INF/$dest"
    fi
    echo "$origin"
}

stage() {
    local natives=$1 out=$2 folder lib component where files dest origin
    rm -rf "$out/META-INF"
    mkdir -p "$out/META-INF"
    cp "$root/LICENSE" "$root/NOTICE" "$out/META-INF/"
    [ "$natives" != - ] || return 0
    local third=$out/META-INF/THIRD-PARTY.txt
    {
        echo "Third-party code in the native libraries of this jar"
        echo ""
        echo "Each library under vexmar/native/, what it contains besides vexmar's own code, and"
        echo "where the notice of each part is in this jar."
    } >"$third"
    while read -r folder lib; do
        printf '\nvexmar/native/%s/%s\n' "$folder" "$(basename "$lib")" >>"$third"
        analyse "$folder" "$lib" >"$out/analysis" || exit 1
        while read -r component where; do
            if [ "$where" = system ]; then
                printf '  %s: not contained, loaded from the system\n' "$(describe "$component")" >>"$third"
                continue
            fi
            files=$(notice_files "$component" "$folder")
            if [ -z "$files" ]; then
                printf '  %s: no notice needed (see below)\n' "$(describe "$component")" >>"$third"
                continue
            fi
            printf '  %s:\n' "$(describe "$component")" >>"$third"
            for dest in $files; do
                origin=$(stage_notice "$component" "$folder" "$dest" "$out")
                printf '    META-INF/%s\n      (%s)\n' "$dest" "$origin" >>"$third"
            done
        done <"$out/analysis"
    done < <(libraries "$natives")
    rm -f "$out/analysis"
    cat >>"$third" <<'EOF'

GCC's runtime libraries (libstdc++, libgcc and the start files crtbegin/crtend) are GPL-3.0 with
the GCC Runtime Library Exception 3.1: code compiled by GCC may be combined with them and the
result conveyed under terms of one's choice, with no notice required. The Linux libraries also
hold glibc's start files crti.o and crtn.o (and whatever the link takes from libc_nonshared.a),
whose licence grants unlimited permission to link them into other programs and to distribute
those without restriction from them. musl's start files, linked into the musl libraries, are
free of any attribution requirement by musl's COPYRIGHT. glibc and musl themselves, libSystem on
macOS, libonig5 of the host build and the Windows system DLLs are loaded from the system, not
bundled.
EOF
}

check() {
    local jar tmp folder lib component where path status=0
    for jar in "$@"; do
        [ -f "$jar" ] || fail "no jar $jar"
        jar=$(realpath "$jar")
        tmp=$(mktemp -d)
        (cd "$tmp" && unzip -q "$jar" 'META-INF/*' 'vexmar/native/*' 2>/dev/null || true)
        [ -f "$tmp/META-INF/LICENSE" ] && cmp -s "$tmp/META-INF/LICENSE" "$root/LICENSE" ||
            { echo "notices: $jar: no META-INF/LICENSE, or not this LICENSE" >&2; status=1; }
        [ -s "$tmp/META-INF/NOTICE" ] || { echo "notices: $jar: no META-INF/NOTICE" >&2; status=1; }
        while read -r folder lib; do
            name=vexmar/native/$folder/$(basename "$lib")
            grep -qxF "$name" "$tmp/META-INF/THIRD-PARTY.txt" 2>/dev/null ||
                { echo "notices: $jar: META-INF/THIRD-PARTY.txt does not describe $name" >&2; status=1; }
            if ! analyse "$folder" "$lib" >"$tmp/analysis"; then status=1; continue; fi
            while read -r component where; do
                [ "$where" = in ] || continue
                for path in $(notice_files "$component" "$folder"); do
                    [ -s "$tmp/META-INF/$path" ] ||
                        { echo "notices: $jar: $name contains $component but the jar has no META-INF/$path" >&2; status=1; }
                done
            done <"$tmp/analysis"
            echo "notices: $(basename "$jar"): $name: $(awk '{ printf "%s%s (%s)", (NR > 1 ? ", " : ""), $1, ($2 == "in" ? "linked in" : "from the system") }' "$tmp/analysis")"
        done < <(libraries "$tmp")
        rm -rf "$tmp"
    done
    return $status
}

case ${1:-} in
    stage) [ $# -eq 3 ] || fail "usage: notices.sh stage NATIVES|- OUT"; stage "$2" "$3" ;;
    check) [ $# -ge 2 ] || fail "usage: notices.sh check JAR..."; shift; check "$@" ;;
    *) fail "usage: notices.sh stage NATIVES|- OUT | notices.sh check JAR..." ;;
esac
