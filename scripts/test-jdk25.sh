#!/bin/sh
# The test suite on Java 25: builds the project with a JDK 25 into build-jdk25/ (the library's
# JNI headers, the jars and the tests compiled by that javac, for Java 17 as always) and runs CTest
# there, less HugeTextTest (minutes of a 2^31-char text, which the Java 17 run covers) and Javadoc
# (javadoc 25 reports doclint findings that 17 does not, kept on 17 for now). Then checks the
# native-access options that README.md documents, on the class path and on the module path:
# with them, nothing is printed and --illegal-native-access=deny still loads the library; without
# them, Java 25 warns (and deny refuses), so the check sees the options matter.
# The JDK is $VEXMAR_JDK25, else the first of /usr/lib/jvm/*25* with a javac; with none, it says so
# and exits 0.
# Usage: scripts/test-jdk25.sh [CTEST ARGUMENTS...]
set -eu
cd "$(dirname "$0")/.."
jdk=${VEXMAR_JDK25:-}
if [ -z "$jdk" ]; then
    for dir in /usr/lib/jvm/*25*; do
        [ -x "$dir/bin/javac" ] && { jdk=$dir; break; }
    done
fi
if [ -z "$jdk" ] || [ ! -x "$jdk/bin/javac" ]; then
    echo "test-jdk25: skipped: no JDK 25 (no /usr/lib/jvm/*25*/bin/javac; VEXMAR_JDK25 names one)"
    exit 0
fi
# The feature release, as the JDK's release file names it (JAVA_VERSION="25.0.3").
version=$(sed -n 's/^JAVA_VERSION="\([0-9]*\).*/\1/p' "$jdk/release" 2>/dev/null)
[ "$version" = 25 ] || { echo "test-jdk25: $jdk is Java $version, not 25" >&2; exit 1; }
scripts/setup.sh
build=build-jdk25
jobs=$(( $(nproc) > 6 ? 6 : $(nproc) ))
# FindJava takes the JDK from JAVA_HOME; the tests' JVM is the one it found.
JAVA_HOME=$jdk cmake -S . -B "$build" -DJava_JAVA_EXECUTABLE="$jdk/bin/java" \
    -DJava_JAVAC_EXECUTABLE="$jdk/bin/javac" -DJava_JAR_EXECUTABLE="$jdk/bin/jar" -DJava_JAVADOC_EXECUTABLE="$jdk/bin/javadoc" >/dev/null
JAVA_HOME=$jdk cmake --build "$build" -j"$jobs" >/dev/null
echo "test-jdk25: built with $("$jdk/bin/javac" -version 2>&1) into $build"
status=0
(cd "$build" && JAVA_HOME=$jdk ctest --output-on-failure -j"$jobs" -E '^(HugeTextTest|Javadoc)$' "$@") || status=1

# The documented options, in a folder of its own, on a pattern compiled and matched.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src/probe" "$tmp/classes" "$tmp/mods"
cat >"$tmp/src/probe/Probe.java" <<'EOF'
package probe;

public final class Probe {
    public static void main(String[] args) {
        try (vexmar.OnigRegex regex = vexmar.OnigRegex.compile("a(?<b>b+)c")) {
            System.out.println("found " + regex.findAll("xabbcx").get(0).group());
        }
    }
}
EOF
cat >"$tmp/src/module-info.java" <<'EOF'
module probe {
    requires vexmar;
}
EOF
"$jdk/bin/javac" --release 17 -cp "$build/vexmar.jar" -d "$tmp/classes" "$tmp/src/probe/Probe.java"
"$jdk/bin/javac" --release 17 -p "$build/vexmar.jar" -d "$tmp/mods/probe" "$tmp/src/module-info.java" "$tmp/src/probe/Probe.java"
lib=-Dvexmar.library.path=$PWD/$build/libvexmar.so
probe() {
    expect=$1 what=$2
    shift 2
    out=$("$jdk/bin/java" "$lib" "$@" 2>&1) && rc=0 || rc=$?
    case $expect in
        clean) [ "$rc" = 0 ] && [ "$out" = "found abbc" ] ;;
        warns) [ "$rc" = 0 ] && echo "$out" | grep -q '^WARNING: A restricted method' ;;
        refused) [ "$rc" != 0 ] && echo "$out" | grep -q 'IllegalCallerException' ;;
    esac && { echo "test-jdk25: $what: $expect"; return 0; }
    echo "test-jdk25: $what: expected $expect, got (status $rc):" >&2
    echo "$out" | sed 's/^/  /' >&2
    status=1
}
cp_="-cp $build/vexmar.jar:$tmp/classes probe.Probe"
mp="-p $build/vexmar.jar:$tmp/mods -m probe/probe.Probe"
# shellcheck disable=SC2086 # the class and module paths are word lists
{
    probe clean "class path, --enable-native-access=ALL-UNNAMED --illegal-native-access=deny" \
        --enable-native-access=ALL-UNNAMED --illegal-native-access=deny $cp_
    probe clean "module path, --enable-native-access=vexmar --illegal-native-access=deny" \
        --enable-native-access=vexmar --illegal-native-access=deny $mp
    probe warns "class path, no option" $cp_
    probe refused "class path, --illegal-native-access=deny alone" --illegal-native-access=deny $cp_
    probe refused "module path, --enable-native-access=ALL-UNNAMED --illegal-native-access=deny" \
        --enable-native-access=ALL-UNNAMED --illegal-native-access=deny $mp
}
# The example jar's manifest grants it: started with -jar, a main that loads vexmar prints nothing.
printf 'Main-Class: probe.Probe\nEnable-Native-Access: ALL-UNNAMED\nClass-Path: vexmar.jar\n' >"$tmp/manifest.mf"
cp "$build/vexmar.jar" "$tmp/vexmar.jar"
"$jdk/bin/jar" --create --file "$tmp/probe.jar" --manifest "$tmp/manifest.mf" -C "$tmp/classes" .
probe clean "java -jar with Enable-Native-Access: ALL-UNNAMED in the manifest, --illegal-native-access=deny" \
    --illegal-native-access=deny -jar "$tmp/probe.jar"
if unzip -p "$build/vexmar-examples.jar" META-INF/MANIFEST.MF | grep -q '^Enable-Native-Access: ALL-UNNAMED'; then
    echo "test-jdk25: $build/vexmar-examples.jar: its manifest has Enable-Native-Access: ALL-UNNAMED"
else
    echo "test-jdk25: $build/vexmar-examples.jar: no Enable-Native-Access: ALL-UNNAMED in its manifest" >&2
    status=1
fi
exit $status
