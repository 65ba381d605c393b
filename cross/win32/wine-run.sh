#!/usr/bin/env bash
# Runs a Windows program under wine with a private, quiet prefix in the build tree (created on
# first use): build/cross/wine for 32-bit programs, build/cross/wine64 for 64-bit ones. Used as
# CMake's cross-compiling emulator.
# Usage: wine-run.sh win32|win64 PROGRAM [ARG...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arch=${1:?usage: wine-run.sh win32|win64 PROGRAM [ARG...]}
shift
case $arch in
    win32) prefix=wine ;;
    win64) prefix=wine64 ;;
    *) echo "wine-run: unknown prefix kind $arch (win32 or win64)" >&2; exit 2 ;;
esac
export WINEPREFIX=${WINEPREFIX:-${VEXMAR_CROSS_BUILD:-$here/build/cross}/$prefix}
export WINEARCH=$arch WINEDEBUG=${WINEDEBUG:--all}
# No Mono, no Gecko, no window: this prefix only runs console test programs.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
fi
exec wine "$@"
