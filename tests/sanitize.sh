#!/bin/sh
# Runs the whole test suite against an AddressSanitizer + UndefinedBehaviorSanitizer build, in a
# build folder of its own: the library and the native test helpers (-DVEXMAR_SANITIZE=ON), linked
# to Oniguruma built from Debian's source package with the same sanitizers, so that the engine's
# own reads of the text handed to it are checked too. Every JVM of the suite runs with the
# sanitizer runtimes preloaded; a sanitizer report fails the test that caused it.
# Usage: tests/sanitize.sh [BUILD_DIR [CTEST_ARGS...]]   (BUILD_DIR defaults to build-asan)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-asan}
[ $# -eq 0 ] || shift
case $build in /*) ;; *) build=$root/$build ;; esac
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4  # each sanitized JVM is large; more at once only thrashes

log() { printf 'sanitize: %s\n' "$*"; }

"$root/scripts/setup.sh"

# The engine's source, shared with the conformance test of the same build folder.
"$root/tests/conformance/fetch-onig-source.sh" "$build/conformance"
src=$(ls -d "$build"/conformance/src/libonig-*/ | head -n1)
src=${src%/}
onig=$build/onig
if [ ! -f "$onig/.complete" ]; then
  log "building $(basename "$src") with the sanitizers"
  rm -rf "$onig"
  flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
  cmake -S "$src" -B "$onig/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
    -DINSTALL_DOCUMENTATION=OFF -DCMAKE_INSTALL_PREFIX="$onig/install" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build "$onig/build" -j "$jobs" >/dev/null
  cmake --install "$onig/build" >/dev/null
  touch "$onig/.complete"
fi

PKG_CONFIG_PATH=$onig/install/lib/pkgconfig cmake -S "$root" -B "$build" -DVEXMAR_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
# The library must run on the sanitized engine, not on the system's.
engine=$(ldd "$build/libvexmar.so" | awk '$1 == "libonig.so.5" { print $3 }')
if [ "$engine" != "$onig/install/lib/libonig.so.5" ]; then
  log "libvexmar.so loads libonig.so.5 from '$engine', not from $onig/install/lib"
  exit 1
fi

reports=$build/sanitizer-reports
rm -rf "$reports"
cd "$build"
status=0
ctest --output-on-failure -j "$jobs" "$@" || status=$?
if [ -d "$reports" ] && [ -n "$(ls -A "$reports")" ]; then
  log "sanitizer reports in $reports:"
  ls "$reports"
  status=1
fi
exit $status
