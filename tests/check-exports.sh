#!/bin/sh
# The natives declared in the jar must be exactly the Java_vexmar_* symbols the library exports,
# and the library must export nothing else but JNI_OnLoad and JNI_OnUnload.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$JAVA" -cp "$VEXMAR_TESTS_JAR:$VEXMAR_JAR" vexmar.tools.ListNatives "$VEXMAR_JAR" | sort >"$tmp/declared"
nm -D --defined-only "$VEXMAR_LIBRARY" | awk '{print $3}' | sort >"$tmp/exported"
grep '^Java_vexmar_' "$tmp/exported" >"$tmp/exported-natives" || true
grep -v '^Java_vexmar_' "$tmp/exported" >"$tmp/other" || true
status=0
if ! diff -u "$tmp/declared" "$tmp/exported-natives"; then
  echo "check-exports: declared natives and exported symbols differ (- declared only, + exported only)" >&2
  status=1
fi
if [ "$(cat "$tmp/other")" != "$(printf 'JNI_OnLoad\nJNI_OnUnload')" ]; then
  echo "check-exports: unexpected exports:" >&2
  cat "$tmp/other" >&2
  status=1
fi
echo "check-exports: $(wc -l <"$tmp/declared") natives declared, $(wc -l <"$tmp/exported-natives") exported"
exit $status
