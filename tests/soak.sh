#!/bin/sh
# Runs the soak test (SoakTest) with a million cycles, or CYCLES, against a finished build.
# Usage: tests/soak.sh [BUILD_DIR [CYCLES]]    (defaults: build, 1000000)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
cycles=${2:-1000000}
for file in "$build/vexmar.jar" "$build/tests/vexmar-tests.jar" "$build/libvexmar.so"; do
  if [ ! -f "$file" ]; then
    echo "soak.sh: $file is missing; build first (scripts/build.sh)" >&2
    exit 2
  fi
done
JUNIT_CONSOLE_JAR=${JUNIT_CONSOLE_JAR:-/usr/share/java/junit-platform-console-standalone.jar}
JAVA=${JAVA:-java}
VEXMAR_JAR=$build/vexmar.jar
VEXMAR_TESTS_JAR=$build/tests/vexmar-tests.jar
VEXMAR_LIBRARY=$build/libvexmar.so
VEXMAR_TEST_LIBRARY=$build/tests/libvexmartest.so
VEXMAR_BUILD_DIR=$build
VEXMAR_SOURCE_DIR=$(cd "$here/.." && pwd)
export JUNIT_CONSOLE_JAR JAVA VEXMAR_JAR VEXMAR_TESTS_JAR VEXMAR_LIBRARY VEXMAR_TEST_LIBRARY VEXMAR_BUILD_DIR \
  VEXMAR_SOURCE_DIR
exec "$here/run-java-test.sh" vexmar.SoakTest -Dvexmar.soak.cycles="$cycles"
