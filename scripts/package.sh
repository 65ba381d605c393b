#!/bin/sh
# Builds the library (scripts/build.sh) and the Maven artifact dev.vexmar:vexmar, and installs it in
# the local Maven repository (~/.m2): the main jar with the natives under vexmar/native/<os>-<arch>/,
# the -sources jar (the Java sources, and the native ones under native/), the -javadoc jar and the
# pom. Each jar has META-INF/LICENSE and NOTICE; the main jar also the notices of what its
# libraries contain (scripts/notices.sh, which fails the build when one is missing).
# The natives are every folder the cross matrix staged in build/cross/bundle/vexmar/native/
# (cross/run-matrix.sh). Without them only the host build's build/libvexmar.so can be packaged, as
# linux-x86_64, which links the system's libonig (libonig5) and the host's glibc: such jars are
# built in build/maven/target but never installed or deployed as dev.vexmar:vexmar.
# Every entry of the jars carries the commit's date, so two builds of one commit are byte-identical.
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
[ $# -gt 0 ] || set -- install
version=$(sed -n 's/^project(vexmar VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
natives=build/maven/natives sources=build/maven/sources legal=build/maven/legal
rm -rf "$natives" "$sources" "$legal" && mkdir -p "$natives/vexmar/native" "$sources/native"
stage=${VEXMAR_CROSS_BUILD:-build/cross}/bundle/vexmar/native
if [ -d "$stage" ] && [ -n "$(ls -A "$stage")" ]; then
    cp -R "$stage"/. "$natives/vexmar/native/"
    from="the cross matrix ($stage)"
else
    # The host library alone; it needs the system's Oniguruma at run time.
    for goal in "$@"; do
        case $goal in
            install | deploy | *:install | *:deploy | *:install-file | *:deploy-file)
                echo "package: no libraries staged by the cross matrix in $stage: the host library alone" >&2
                echo "  links the system's libonig5 and glibc, so it is not installed as dev.vexmar:vexmar." >&2
                echo "  Run cross/setup.sh && cross/run-matrix.sh first, or scripts/package.sh package to" >&2
                echo "  build the host-only jars in build/maven/target." >&2
                exit 1 ;;
        esac
    done
    mkdir -p "$natives/vexmar/native/linux-x86_64"
    cp build/libvexmar.so "$natives/vexmar/native/linux-x86_64/"
    (cd "$natives/vexmar/native/linux-x86_64" && sha256sum libvexmar.so >libvexmar.so.sha256)
    from="the host build only (links libonig; not for installing)"
fi
# The notices: of the libraries in the main jar; the project's alone in the others.
scripts/notices.sh stage "$natives" "$natives"
scripts/notices.sh stage - "$legal"
scripts/notices.sh stage - "$sources"
# The sources jar: the Java package as the classes are laid out, and the native library's sources
# (what builds the bundled libraries: CMakeLists.txt, cmake/, src/ and the cross build, cross/).
cp -R java/. "$sources/"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z CMakeLists.txt cmake src cross | xargs -0 cp --parents -t "$sources/native"
else
    cp -R CMakeLists.txt cmake src cross "$sources/native/"
fi
# The commit's date for every jar entry (SOURCE_DATE_EPOCH when set, as reproducible builds use).
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    stamp=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
elif stamp=$(TZ=UTC git log -1 --format=%cd --date=format-local:%Y-%m-%dT%H:%M:%SZ 2>/dev/null) && [ -n "$stamp" ]; then
    :
else
    stamp=$(sed -n 's:.*<project.build.outputTimestamp>\(.*\)</project.build.outputTimestamp>.*:\1:p' pom.xml)
fi
# Nothing of an earlier run's natives or notices may stay among the classes.
rm -rf build/maven/target/classes
# The full Maven log goes to a file, shown when Maven fails.
if ! TZ=UTC mvn -B -ntp -Dstyle.color=never -Dproject.build.outputTimestamp="$stamp" -f pom.xml "$@" \
        >build/maven/mvn.log 2>&1; then
    grep -E 'ERROR|BUILD|notices: ' build/maven/mvn.log | head -n 40 >&2
    echo "package: Maven failed; full log: build/maven/mvn.log" >&2
    exit 1
fi
grep '^\[echo\] notices: \|notices: ' build/maven/mvn.log | sed 's/^.*notices: /package: notices: /'
echo "package: dev.vexmar:vexmar:$version with $(cd "$natives/vexmar/native" && ls | paste -sd' ') from $from, dated $stamp"
ls build/maven/target/vexmar-"$version"*.jar
