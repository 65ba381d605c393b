#!/bin/sh
# Sets up (if needed), configures and builds the library, its jar and the example into build/:
# build/libvexmar.so, build/vexmar.jar and build/vexmar-examples.jar. scripts/test.sh builds the rest.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target vexmar vexmar_jar vexmar_examples >/dev/null
