#!/bin/sh
# Installs what the benchmark needs beyond vexmar's own build (scripts/setup.sh): joni and jcodings,
# the pure-Java peers (Debian's libjruby-joni-java, which brings libjcodings-java), and Maven, which
# builds the JMH suite (bench/jmh) and fetches JMH from Maven Central.
# With --tokenizer, also what bench/tokenizer/run.sh needs: Node.js and npm (vscode-textmate and
# vscode-oniguruma) and unzip (the JDK's src.zip is the Java text).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
missing=""
{ [ -f /usr/share/java/joni.jar ] && [ -f /usr/share/java/jcodings.jar ]; } || missing=" libjruby-joni-java libjcodings-java"
command -v mvn >/dev/null 2>&1 || missing="$missing maven"
if [ "${1:-}" = "--tokenizer" ]; then
  command -v node >/dev/null 2>&1 || missing="$missing nodejs"
  command -v npm >/dev/null 2>&1 || missing="$missing npm"
  command -v unzip >/dev/null 2>&1 || missing="$missing unzip"
fi
if [ -z "$missing" ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "bench/setup: installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
else
  echo "bench/setup: missing packages; run as root:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi
