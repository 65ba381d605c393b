#!/bin/sh
# Builds vexmar with its tests and runs the whole test suite with CTest.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
cd build
ctest --output-on-failure -j "$(nproc)"
