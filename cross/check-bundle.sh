#!/bin/sh
# Checks the bundle jar: each given JVM, started in a folder that holds only the jar, with no
# java.library.path and no vexmar.library.path, loads the library that the loader extracted from
# the jar for its platform; and no bundled Linux library needs libonig.
# Usage: check-bundle.sh [JAR [JAVA...]]   (default build/vexmar-bundle.jar and the host's java;
#                                            cross/jvm/java-i386 and java-s390x work too)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
jar=$(realpath "${1:-${VEXMAR_HOST_BUILD:-$here/../build}/vexmar-bundle.jar}")
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- java
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
mkdir "$tmp/run" "$tmp/libs" "$tmp/smoke"
cp "$jar" "$tmp/run/vexmar-bundle.jar"
javac --release 17 -d "$tmp/smoke" -cp "$jar" "$here/tools/BundleSmoke.java"
for java in "$@"; do
    if out=$(cd "$tmp/run" && "$java" -Djava.library.path="$tmp/run/none" -cp "vexmar-bundle.jar:$tmp/smoke" BundleSmoke 2>&1); then
        case $out in
            *" from /tmp/vexmar-"*) echo "check-bundle: $(basename "$java"): $out" ;;
            *) echo "check-bundle: $(basename "$java"): not loaded from an extracted copy: $out" >&2; status=1 ;;
        esac
    else
        echo "check-bundle: $(basename "$java"): the bundle did not load:" >&2
        echo "$out" | sed 's/^/  /' >&2
        status=1
    fi
done
(cd "$tmp/libs" && jar xf "$jar" vexmar/native)
for lib in $(find "$tmp/libs" -name '*.so' | sort); do
    name=${lib#"$tmp/libs/"}
    needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ')
    case " $needed " in
        *" libonig"*) echo "check-bundle: $name needs libonig ($needed)" >&2; status=1 ;;
        *) echo "check-bundle: $name needs only: $needed" ;;
    esac
done
exit $status
