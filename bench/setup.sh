#!/bin/sh
# Installs what the benchmark needs beyond vexmar's own build (scripts/setup.sh): joni and jcodings,
# the pure-Java peers (Debian's libjruby-joni-java, which brings libjcodings-java).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -f /usr/share/java/joni.jar ] && [ -f /usr/share/java/jcodings.jar ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "bench/setup: installing libjruby-joni-java"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends libjruby-joni-java libjcodings-java >/dev/null
else
  echo "bench/setup: missing joni; run as root:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y libjruby-joni-java libjcodings-java" >&2
  exit 1
fi
