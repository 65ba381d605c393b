#!/usr/bin/env bash
# Runs a 32-bit Windows program under wine with a private, quiet prefix in the
# build tree (created on first use). Used as CMake's cross-compiling emulator.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-${VEXMAR_CROSS_BUILD:-$here/build/cross}/wine}
export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# No Mono, no Gecko, no window: this prefix only runs console test programs.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
fi
exec wine "$@"
