#!/bin/sh
# Runs one JUnit test class in a JVM with -Xcheck:jni and fails when the JVM reports a JNI problem.
# Usage: run-java-test.sh CLASS [extra JVM options...]
# Optional environment (the sanitizer build sets them, tests/CMakeLists.txt):
#   VEXMAR_TEST_JVM_OPTIONS  more JVM options, split at blanks
#   VEXMAR_TEST_PRELOAD      LD_PRELOAD for the JVM, inherited by the processes it starts
#   VEXMAR_TEST_REPORT_DIR   AddressSanitizer reports of those processes are written there as
#                            CLASS.asan.PID; any sanitizer report, there or in the output, fails
#                            the test
set -u
class=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT

reports=
if [ -n "${VEXMAR_TEST_REPORT_DIR:-}" ]; then
  mkdir -p "$VEXMAR_TEST_REPORT_DIR"
  reports=$VEXMAR_TEST_REPORT_DIR/$class
  rm -f "$reports".asan.*
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$reports.asan"
  export ASAN_OPTIONS
fi

jvm() {
  if [ -n "${VEXMAR_TEST_PRELOAD:-}" ]; then
    LD_PRELOAD=$VEXMAR_TEST_PRELOAD "$@"
  else
    "$@"
  fi
}

# The library is loaded from the class path, as a user's would be: --enable-native-access keeps Java
# 24 and later from warning at its first native call (JEP 472); every JVM since 17 accepts it.
# shellcheck disable=SC2086 # VEXMAR_TEST_JVM_OPTIONS is a list of options
jvm "$JAVA" -Xcheck:jni -Xss4m --enable-native-access=ALL-UNNAMED \
  -Dvexmar.library.path="$VEXMAR_LIBRARY" \
  -Dvexmar.test.library="$VEXMAR_TEST_LIBRARY" \
  -Dvexmar.jar="$VEXMAR_JAR" \
  -Dvexmar.tests.jar="$VEXMAR_TESTS_JAR" \
  -Dvexmar.source.dir="$VEXMAR_SOURCE_DIR" \
  -Dvexmar.build.dir="$VEXMAR_BUILD_DIR" \
  ${VEXMAR_TEST_JVM_OPTIONS:-} \
  "$@" \
  -jar "$JUNIT_CONSOLE_JAR" \
  --class-path "$VEXMAR_JAR:$VEXMAR_TESTS_JAR" \
  --select-class "$class" \
  --disable-banner --details=tree --fail-if-no-tests >"$log" 2>&1
status=$?
cat "$log"
if [ -n "$reports" ]; then
  found=0
  for report in "$reports".asan.*; do
    [ -e "$report" ] || continue
    found=1
    echo "run-java-test: sanitizer report $report:" >&2
    cat "$report" >&2
  done
  # UndefinedBehaviorSanitizer, beside AddressSanitizer, reports on stderr only.
  if grep -E "runtime error:|ERROR: AddressSanitizer" "$log" >/dev/null; then
    found=1
    echo "run-java-test: a sanitizer reported, see above" >&2
  fi
  if [ "$found" -ne 0 ]; then
    exit 1
  fi
fi
if grep -E "WARNING in native method|FATAL ERROR in native method|JNI call made|Warning: SIGSEGV|hs_err_pid" "$log" >/dev/null; then
  echo "run-java-test: the JVM reported a JNI problem" >&2
  exit 1
fi
# Java 24 and later warn here when native access was not granted (the option above).
if grep -E "^WARNING: A restricted method|^WARNING: .*--enable-native-access" "$log" >/dev/null; then
  echo "run-java-test: the JVM warned about native access" >&2
  exit 1
fi
exit $status
