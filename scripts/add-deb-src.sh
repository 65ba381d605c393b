#!/bin/sh
# Adds deb-src entries mirroring the configured binary archive, for `apt-get source`, when there
# are none. Prints "added" when it wrote them (the caller then runs apt-get update); needs root
# for that. Exits 1 when it cannot add them.
set -eu
SRC_LIST=/etc/apt/sources.list.d/vexmar-deb-src.sources

if grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -qsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "add-deb-src: needs root to add deb-src entries to $SRC_LIST" >&2
    exit 1
fi
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    # Each stanza whose Types include deb, copied as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$tmp"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" |
        awk '{ print "Types: deb-src\nURIs: " $2 "\nSuites: " $3; printf "Components:"; for (i = 4; i <= NF; i++) printf " %s", $i; print "\n" }' >>"$tmp"
done
if [ ! -s "$tmp" ]; then
    echo "add-deb-src: found no deb entries in /etc/apt to mirror" >&2
    exit 1
fi
install -m 644 "$tmp" "$SRC_LIST"
echo added
