#!/bin/sh
# Fetches Debian's source package of Oniguruma (whose test/ holds the engine's own case tables)
# into DIR/src/libonig-<version>/, once: a finished unpack is reused without touching the network.
# The version is the one of the installed libonig5 when dpkg knows it, so the tables match the
# engine the tests load. Adds deb-src entries mirroring the configured archive when there are none
# (as cross/setup.sh does, to the same file), and installs dpkg-dev when dpkg-source is missing;
# both need root, as on CI.
# Usage: fetch-onig-source.sh DIR
set -eu
dir=${1:?usage: fetch-onig-source.sh DIR}
# Absolute, as the work below runs in another folder.
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
src_root=$dir/src

log() { printf 'fetch-onig-source: %s\n' "$*"; }

unpacked() {
    for d in "$src_root"/libonig-*/; do
        if [ -f "$d/.complete" ]; then
            printf '%s\n' "${d%/}"
            return 0
        fi
    done
    return 1
}

if d=$(unpacked); then
    log "cached in $d"
    exit 0
fi

need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        log "needs root to $1; run as root, or unpack 'apt-get source libonig' into $src_root yourself"
        exit 1
    fi
}

# apt-get takes a lock on its lists; another build of this project may hold it for a while.
apt_retry() {
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -lt 5 ] || return 1
        log "retrying in 10 s: $*"
        sleep 10
    done
}

export DEBIAN_FRONTEND=noninteractive
updated=0
added=$("$(dirname "$0")/../../scripts/add-deb-src.sh") || exit 1
if [ "$added" = added ]; then
    log "added deb-src entries"
    apt_retry apt-get update -qq
    updated=1
fi

if ! command -v dpkg-source >/dev/null 2>&1; then
    need_root "install dpkg-dev"
    [ "$updated" -eq 1 ] || { apt_retry apt-get update -qq; updated=1; }
    log "apt-get install dpkg-dev"
    apt_retry apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
fi

version=$(dpkg-query -W -f='${source:Version}' libonig5 2>/dev/null || true)
package=libonig${version:+=$version}

mkdir -p "$src_root"
work=$(mktemp -d "$src_root/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt drops to the _apt user for downloads; let it write the folder.
chmod 777 "$work"
log "apt-get source $package"
if ! (cd "$work" && apt-get source -qq "$package" >/dev/null 2>"$work/.log"); then
    # The package lists may predate the deb-src entries, or be missing on a fresh machine.
    if [ "$updated" -eq 0 ] && [ "$(id -u)" -eq 0 ]; then
        log "apt-get update, then apt-get source again"
        apt_retry apt-get update -qq
        (cd "$work" && apt-get source -qq "$package" >/dev/null 2>"$work/.log") || { cat "$work/.log" >&2; exit 1; }
    else
        cat "$work/.log" >&2
        exit 1
    fi
fi
tree=$(ls -d "$work"/libonig-*/ 2>/dev/null | head -n1)
tree=${tree%/}
if [ -z "$tree" ] || [ ! -f "$tree/test/test_utf8.c" ] || [ ! -f "$tree/src/oniguruma.h" ]; then
    log "apt-get source gave no tree with test/test_utf8.c and src/oniguruma.h"
    exit 1
fi
name=$(basename "$tree")
rm -rf "${src_root:?}/$name"
mv "$tree" "$src_root/$name"
touch "$src_root/$name/.complete"
log "unpacked $name into $src_root"
