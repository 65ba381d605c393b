#!/bin/sh
# A long fuzzing run of the library, in a JVM with -Xcheck:jni watched by a supervising JVM.
# Usage: tests/fuzz.sh SECONDS [SEED]
# The build is taken from $VEXMAR_BUILD_DIR (default: build). Without SEED a random one is drawn;
# every report names it, and the same seed replays the same cases. Exit status 0 when the run
# passed; otherwise the report gives the broken rule or the crash with the case in progress.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXMAR_BUILD_DIR:-$root/build}
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: tests/fuzz.sh SECONDS [SEED]" >&2
  exit 2
fi
seconds=$1
seed=${2:-0x$(od -An -N8 -tx8 /dev/urandom | tr -d ' \n')}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "fuzz.sh: no build folder ${VEXMAR_BUILD_DIR:-build}" >&2; exit 2; }
for file in libvexmar.so vexmar.jar tests/vexmar-tests.jar; do
  if [ ! -f "$build/$file" ]; then
    echo "fuzz.sh: $build/$file is missing; build first (cmake -S . -B build && cmake --build build)" >&2
    exit 2
  fi
done
exec "${JAVA:-java}" -Dvexmar.library.path="$build/libvexmar.so" \
  -cp "$build/vexmar.jar:$build/tests/vexmar-tests.jar" vexmar.FuzzSupervisor "$seconds" "$seed"
