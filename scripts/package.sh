#!/bin/sh
# Builds the library (scripts/build.sh) and the Maven artifact dev.vexmar:vexmar, and installs it in
# the local Maven repository (~/.m2): the main jar with the natives under vexmar/native/<os>-<arch>/,
# the -sources and -javadoc jars and the pom. The natives are every folder the cross matrix staged
# in build/cross/bundle/vexmar/native/ (cross/run-matrix.sh) when it has run; otherwise only the
# host build's build/libvexmar.so, as linux-x86_64, which links the system's libonig (libonig5).
# Usage: scripts/package.sh [MAVEN ARGUMENTS...]     (default: install)
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
if ! command -v mvn >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "package: installing maven"
        DEBIAN_FRONTEND=noninteractive apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends maven >/dev/null
    else
        echo "package: Maven is missing; run as root: sudo apt-get install -y maven" >&2
        exit 1
    fi
fi
scripts/build.sh
version=$(sed -n 's/^project(vexmar VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
natives=build/maven/natives
rm -rf "$natives" && mkdir -p "$natives/vexmar/native"
stage=${VEXMAR_CROSS_BUILD:-build/cross}/bundle/vexmar/native
if [ -d "$stage" ] && [ -n "$(ls -A "$stage")" ]; then
    cp -R "$stage"/. "$natives/vexmar/native/"
    from="the cross matrix ($stage)"
else
    # The host library alone; it needs the system's Oniguruma at run time.
    mkdir -p "$natives/vexmar/native/linux-x86_64"
    cp build/libvexmar.so "$natives/vexmar/native/linux-x86_64/"
    (cd "$natives/vexmar/native/linux-x86_64" && sha256sum libvexmar.so >libvexmar.so.sha256)
    from="the host build only (links libonig)"
fi
[ $# -gt 0 ] || set -- install
# The full Maven log goes to a file, shown when Maven fails.
if ! mvn -B -ntp -Dstyle.color=never -f pom.xml "$@" >build/maven/mvn.log 2>&1; then
    grep -E 'ERROR|BUILD' build/maven/mvn.log | head -n 40 >&2
    echo "package: Maven failed; full log: build/maven/mvn.log" >&2
    exit 1
fi
echo "package: dev.vexmar:vexmar:$version with $(cd "$natives/vexmar/native" && ls | paste -sd' ') from $from"
ls build/maven/target/vexmar-"$version"*.jar
