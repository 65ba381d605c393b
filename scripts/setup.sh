#!/bin/sh
# Installs what building and testing vexmar needs on Debian 12, when it is missing:
# a JDK 17, g++, cmake, pkg-config, Oniguruma's headers (libonig-dev) and JUnit 5 (junit5).
# As root it runs apt-get itself; otherwise it prints the command to run. Does nothing when all is there.
set -eu
missing=""
need() { missing="$missing $1"; }

command -v javac >/dev/null 2>&1 && javac -version 2>&1 | grep -Eq 'javac (1[7-9]|[2-9][0-9])' || need openjdk-17-jdk-headless
command -v g++ >/dev/null 2>&1 || need g++
command -v cmake >/dev/null 2>&1 || need cmake
command -v ctest >/dev/null 2>&1 || need cmake
command -v pkg-config >/dev/null 2>&1 || need pkg-config
if ! { command -v pkg-config >/dev/null 2>&1 && pkg-config --exists oniguruma; }; then need libonig-dev; fi
[ -f /usr/share/java/junit-platform-console-standalone.jar ] || need junit5

if [ -z "$missing" ]; then
  exit 0
fi
# shellcheck disable=SC2086
set -- $(printf '%s\n' $missing | sort -u)
if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing $*"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
else
  echo "setup: missing packages; run as root:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y $*" >&2
  exit 1
fi
