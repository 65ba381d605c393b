#!/usr/bin/env bash
# Builds the library from src/vexmar.cpp for every target of the portability matrix, with
# Oniguruma linked in statically, and runs what each target can run:
#
#   x86_64-linux-gnu   host JVM: the JUnit suite; the fake JNI host; export/dependency checks
#   i686-linux-gnu     Debian's i386 JVM (unpacked): the JUnit suite; fake JNI host; checks
#   s390x-linux-gnu    Debian's s390x JVM under qemu: the JUnit suite, less the tests that start
#                      a process (qemu cannot start one); fake JNI host; checks
#   powerpc-linux-gnu  no JVM: the fake JNI host under qemu-ppc; checks
#   aarch64-linux-gnu  Debian's arm64 JVM under qemu: the JUnit suite, less the tests that start
#                      a process, as for s390x; fake JNI host; checks
#   i686-w64-mingw32   no JVM: the fake JNI host under wine; export and stdcall checks
#   x86_64-w64-mingw32 no JVM: the fake JNI host under wine64; export and x64 convention checks
#   x86_64-linux-musl  (Zig) no JVM: the fake JNI host natively through Debian's musl; checks
#   aarch64-linux-musl (Zig) no JVM: the fake JNI host under qemu-aarch64 with Debian's arm64 musl
#   aarch64-macos      (Zig) built and inspected only: exports, libSystem alone, macOS 11, signature
#   x86_64-macos       (Zig) built and inspected only, as aarch64-macos
#   aarch64-windows-gnu (Zig) built and inspected only: exports, system DLLs alone
# Every glibc library is also held to the glibc floor (check-glibc.sh).
#
# Usage: cross/run-matrix.sh [TARGET...]      (default: all twelve, in that order)
# Prints per target what was built and what ran; then, when every target passed, makes the bundle
# jar (build/vexmar-bundle.jar) and checks it. Exits non-zero when any target or the bundle failed.
# Environment: VEXMAR_CROSS_BUILD (default build/cross); VEXMAR_HOST_BUILD (a host build tree
# of its own for the jars, instead of build/); VEXMAR_LIBRARY_SOURCE
# (build another copy of the source instead of src/vexmar.cpp; nothing is staged then).
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
export VEXMAR_CROSS_BUILD=${VEXMAR_CROSS_BUILD:-$ROOT/build/cross}
CROSS_BUILD=$VEXMAR_CROSS_BUILD
ALL_TARGETS=(x86_64-linux-gnu i686-linux-gnu s390x-linux-gnu powerpc-linux-gnu aarch64-linux-gnu
             i686-w64-mingw32 x86_64-w64-mingw32 x86_64-linux-musl aarch64-linux-musl aarch64-macos
             x86_64-macos aarch64-windows-gnu)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${ALL_TARGETS[@]}")
jobs=$(nproc)
start_all=$(date +%s)

say() { printf '%s\n' "$*"; }

for t in "${targets[@]}"; do
    [ -f "$HERE/toolchains/$t.cmake" ] || { say "run-matrix: unknown target $t (see cross/toolchains/)"; exit 2; }
done

say "run-matrix: setting up (cross/setup.sh)"
"$HERE/setup.sh" || { say "run-matrix: setup failed"; exit 1; }
# The jars (classes and JUnit tests) are compiled once, on the host, by the project's own build.
# Without them the JVM targets fail; the others still build and run.
HOST_BUILD=${VEXMAR_HOST_BUILD:-$ROOT/build}
host_ok=1
mkdir -p "$CROSS_BUILD"
# scripts/setup.sh installs what the host build needs; the build is the whole project with its
# tests, as scripts/test.sh builds it (in build/, or in VEXMAR_HOST_BUILD).
say "run-matrix: host build with the tests, for the jars, in ${HOST_BUILD#"$ROOT"/}"
host_build() {
    "$ROOT/scripts/setup.sh" && cmake -S "$ROOT" -B "$HOST_BUILD" && cmake --build "$HOST_BUILD" -j"$jobs"
}
if ! host_build >"$CROSS_BUILD/host-build.log" 2>&1; then
    host_ok=0
    say "run-matrix: the host build failed (log: ${CROSS_BUILD#"$ROOT"/}/host-build.log); it ends:"
    grep -E 'error' "$CROSS_BUILD/host-build.log" | head -n 10 | sed 's/^/  /'
fi
for jar in "$HOST_BUILD/vexmar.jar" "$HOST_BUILD/tests/vexmar-tests.jar"; do
    [ -f "$jar" ] || host_ok=0
done

# What a target runs its JUnit suite in, if anything.
target_jvm() {
    case $1 in
        x86_64-linux-gnu) command -v java ;;
        i686-linux-gnu) echo "$HERE/jvm/java-i386" ;;
        s390x-linux-gnu) echo "$HERE/jvm/java-s390x" ;;
        aarch64-linux-gnu) echo "$HERE/jvm/java-arm64" ;;
        *) echo "" ;;
    esac
}

describe_runner() {
    case $1 in
        x86_64-linux-gnu) echo "natively" ;;
        i686-linux-gnu) echo "under qemu-i386 (fake JNI host) and natively through the unpacked i386 JVM's own loader" ;;
        s390x-linux-gnu) echo "under qemu-s390x" ;;
        powerpc-linux-gnu) echo "under qemu-ppc" ;;
        aarch64-linux-gnu) echo "under qemu-aarch64" ;;
        i686-w64-mingw32) echo "under wine" ;;
        x86_64-w64-mingw32) echo "under wine64" ;;
        x86_64-linux-musl) echo "natively, through Debian's musl loader" ;;
        aarch64-linux-musl) echo "under qemu-aarch64, through Debian's arm64 musl loader" ;;
        *) echo "built only: nothing here runs $1 programs" ;;
    esac
}

# Sums the JUnit console's "[ N tests successful ]", "[ N tests failed ]", "[ N tests aborted ]"
# (a failed assumption: what this target cannot do) and "[ N containers aborted ]" lines of a log.
junit_counts() {
    awk '/tests successful/ { ok += $2 } /tests failed/ { bad += $2 } /tests aborted/ { skip += $2 }
         /containers aborted/ { classes += $2 }
         END { printf "%d passed, %d failed, %d skipped", ok, bad, skip
               if (classes) printf " (and %d class%s whole)", classes, classes == 1 ? "" : "es" }' "$1"
}

# The distinct reasons of the failed assumptions in a log, with how many tests or classes gave each.
skip_reasons() {
    sed 's/\x1b\[[0-9;]*m//g' "$1" | sed -n 's/.*Assumption failed: //p' | sort | uniq -c |
        awk '{ n = $1; $1 = ""; sub(/^ /, ""); printf "       (skipped %d: %s)\n", n, $0 }'
}

declare -A RESULT
failures=0 tests_passed=0 tests_failed=0
# Each library that passed its target's tests is staged for the bundle jar, as the loader finds
# it: vexmar/native/<os>-<arch>/<library file> with <library file>.sha256 beside it.
STAGE=$CROSS_BUILD/bundle
for t in "${targets[@]}"; do
    t0=$(date +%s)
    build=$CROSS_BUILD/$t
    log=$CROSS_BUILD/$t.log
    : >"$log"
    id=$(sed -n 's/^set(VEXMAR_NATIVE_ID \(.*\))/\1/p' "$HERE/toolchains/$t.cmake")
    bits=$(sed -n 's/^set(VEXMAR_POINTER_BITS \(.*\))/\1/p' "$HERE/toolchains/$t.cmake")
    order=$(sed -n 's/^set(VEXMAR_BYTE_ORDER \(.*\))/\1/p' "$HERE/toolchains/$t.cmake")
    say ""
    say "== $t ($id, $bits-bit $order-endian)"
    status=ok tested=0
    jvm=$(target_jvm "$t")
    skip_child=OFF factor=2
    # The JVMs under qemu-user cannot start a child process.
    case $t in s390x-linux-gnu | aarch64-linux-gnu) skip_child=ON factor=10 ;; esac
    args=(-DCMAKE_TOOLCHAIN_FILE="$HERE/toolchains/$t.cmake"
          -DVEXMAR_ONIG_PREFIX="$CROSS_BUILD/onig-$t"
          -DVEXMAR_HOST_BUILD="$HOST_BUILD"
          -DVEXMAR_TARGET_JVM="$jvm"
          -DVEXMAR_JVM_SKIP_CHILD_JVM_TESTS=$skip_child
          -DVEXMAR_TEST_TIMEOUT_FACTOR=$factor
          -DVEXMAR_LIBRARY_SOURCE="${VEXMAR_LIBRARY_SOURCE:-$ROOT/src/vexmar.cpp}")
    # Zig's Windows targets link a winpthreads of their own.
    winpthreads=0
    case $t in *-windows-gnu) winpthreads=1 args+=(-DVEXMAR_WINPTHREADS_PREFIX="$CROSS_BUILD/winpthreads-$t") ;; esac
    if [ -n "$jvm" ] && [ "$host_ok" = 0 ]; then
        status="FAILED (no host build to take the jars from)"
    elif ! "$HERE/build-onig.sh" "$t" >>"$log" 2>&1; then
        status="FAILED (Oniguruma build)"
    elif [ "$winpthreads" = 1 ] && ! "$HERE/build-winpthreads.sh" "$t" >>"$log" 2>&1; then
        status="FAILED (winpthreads build)"
    elif ! cmake -S "$HERE" -B "$build" "${args[@]}" >>"$log" 2>&1; then
        status="FAILED (configure)"
    elif ! cmake --build "$build" -j"$jobs" >>"$log" 2>&1; then
        status="FAILED (build)"
    fi
    lib=$(ls "$build"/libvexmar.so "$build"/libvexmar.dylib "$build"/vexmar.dll 2>/dev/null | head -n1)
    if [ "$status" != ok ]; then
        say "built: nothing usable"
        if grep -qE 'error|Error' "$log"; then
            grep -E 'error|Error' "$log" | head -n 20 | sed 's/^/  /'
        else
            tail -n 20 "$log" | sed 's/^/  /'
        fi
    else
        say "built: ${lib#"$ROOT"/} ($(stat -c %s "$lib") bytes) from ${VEXMAR_LIBRARY_SOURCE:-src/vexmar.cpp}, Oniguruma $(cat "$CROSS_BUILD/onig-$t/.complete") static; fakejni-check $(describe_runner "$t")"
        tested=1
        (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 1800) >>"$log" 2>&1 || status="FAILED (tests)"
        tests_log=$build/Testing/Temporary/LastTest.log
        grep -hE '^check-(elf|exports|glibc|macho): ' "$tests_log" | sed 's/^/ran:   /'
        grep -hE '^fakejni: [0-9]+ passed' "$tests_log" | sed 's/^fakejni:/ran:   fake JNI host:/'
        grep -qE 'fakejni-check is built but not run' "$log" && say "ran:   fake JNI host: built, not run (nothing here runs $id programs)"
        grep -hE '^(glibc-floor probe|cpu-model): ' "$tests_log" | sed 's/^/ran:   /'
        grep -hE '^skip - ' "$tests_log" | sed 's/^skip - /       (skipped: /; s/$/)/'
        classes=$(grep -c '^ *Start .*junit\.' "$log" || true)
        if [ "$classes" -gt 0 ]; then
            say "ran:   JUnit in $(basename "$jvm") -Xcheck:jni: $classes classes, $(junit_counts "$tests_log")"
            skip_reasons "$tests_log"
        elif [ -n "$jvm" ]; then
            say "ran:   JUnit: no test class found"
            status="FAILED (no JUnit class ran)"
        else
            say "ran:   JUnit: no JVM exists for $id"
        fi
        grep -E 'starts a child JVM; not run' "$log" | sed 's/^-- /       (not run: /; s/$/)/'
        sed -n 's/^[0-9]*% tests passed, /ctest: /p' "$log"
        read -r f n < <(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$log" | tail -n1)
        tests_failed=$((tests_failed + ${f:-1})) tests_passed=$((tests_passed + ${n:-0} - ${f:-0}))
        if [ "$status" != ok ]; then
            say "failures:"
            sed -n '/The following tests FAILED/,$p' "$log" | sed 's/^/  /'
            grep -hE '^FAIL - |^dlopen: |^fake JNI: (violation|JNIEnv slot|JavaVM slot)|^check-(elf|exports|glibc|macho): [^0-9]' "$tests_log" | head -n 40 | sed 's/^/  /'
        fi
    fi
    if [ "$status" = ok ] && [ -z "${VEXMAR_LIBRARY_SOURCE:-}" ]; then
        dest=$STAGE/vexmar/native/$id
        rm -rf "$dest" && mkdir -p "$dest"
        # The tested library without its debug information (the target's own strip). A macOS one is
        # linked without a debug map, and a strip would void its code signature.
        strip_tool=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
        case $lib in
            *.dylib) cp "$lib" "$dest/" ;;
            *) "${strip_tool:-strip}" --strip-debug -o "$dest/$(basename "$lib")" "$lib" ;;
        esac
        if [ -f "$dest/$(basename "$lib")" ]; then
            (cd "$dest" && sha256sum "$(basename "$lib")" >"$(basename "$lib").sha256")
            say "staged: ${dest#"$ROOT"/}/$(basename "$lib") for the bundle jar"
        else
            rm -rf "$dest"
            status="FAILED (staging: ${strip_tool:-strip} wrote no library)"
        fi
    elif [ "$status" != ok ]; then
        rm -rf "$STAGE/vexmar/native/$id"
        [ "$tested" = 1 ] || tests_failed=$((tests_failed + 1))  # a target that built nothing
    fi
    say "result: $status ($(( $(date +%s) - t0 )) s; full log: ${log#"$ROOT"/})"
    RESULT[$t]=$status
    [ "$status" = ok ] || failures=$((failures + 1))
done

bundle_failed=0
# The self-contained jar, from a full matrix that passed: loaded in every real JVM here.
if [ "$failures" -eq 0 ] && [ ${#targets[@]} -eq ${#ALL_TARGETS[@]} ] && [ -z "${VEXMAR_LIBRARY_SOURCE:-}" ]; then
    say ""
    bundle=$HOST_BUILD/vexmar-bundle.jar
    if "$HERE/make-bundle.sh" "$bundle" &&
        "$HERE/check-bundle.sh" "$bundle" "$(command -v java)" "$HERE/jvm/java-i386" "$HERE/jvm/java-s390x" \
            "$HERE/jvm/java-arm64"; then
        say "bundle: ${bundle#"$ROOT"/} loads from a folder holding only the jar (x86-64, i386, s390x, arm64 JVMs)"
        tests_passed=$((tests_passed + 1))
    else
        say "bundle: FAILED"
        bundle_failed=1 tests_failed=$((tests_failed + 1))
    fi
fi

# wine leaves its server running for a prefix; stop ours.
for prefix in "$CROSS_BUILD/wine" "$CROSS_BUILD/wine64"; do
    [ -d "$prefix" ] && { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
done

say ""
say "run-matrix summary ($(( $(date +%s) - start_all )) s):"
for t in "${targets[@]}"; do printf '  %-20s %s\n' "$t" "${RESULT[$t]}"; done
say "run-matrix: targets: $(( ${#targets[@]} - failures )) ok, $failures failed"
say "run-matrix: $tests_passed passed, $tests_failed failed"
[ "$failures" -eq 0 ] && [ "$bundle_failed" -eq 0 ]
