#!/bin/bash
# Runs GNU grep 3.8's own test suite (the tests/ folder of Debian's source package) with
# bin/vexmar-grep in place of grep, egrep and fgrep (links to it: as grep it reads GNU BRE, as
# egrep ERE, as fgrep strings), and prints each test's result (PASS, FAIL,
# SKIP, XFAIL, XPASS, ERROR) and the count of passes:
#   tests/grep-gnu-suite.sh [TEST...]      (default: every test the suite's Makefile lists)
# The source is fetched with `apt-get source grep` into $GREP_SUITE_DIR (default
# build/grep-gnu-suite) once; the locales the tests ask for are built with localedef into a private
# LOCPATH there. Each test's log is kept in $GREP_SUITE_DIR/logs/. With GREP_SUITE_GREP=/path/to/grep
# it runs that grep instead (GNU grep itself, for comparison). With vexmar-grep it fails (status 1)
# when a test fails that tests/grep-gnu-suite.known-failures does not list, and names a listed one
# that passes now. $GREP_SUITE_JOBS tests run at a time (default 4).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd -P)
dir=${GREP_SUITE_DIR:-$root/build/grep-gnu-suite}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)

# What fetching, unpacking and the locales need (the rest of the suite's tools are Debian's own).
missing=
[ -d /usr/share/i18n/locales ] || missing="$missing locales"
command -v dpkg-source >/dev/null 2>&1 || missing="$missing dpkg-dev"
command -v xz >/dev/null 2>&1 || missing="$missing xz-utils"
command -v cc >/dev/null 2>&1 || missing="$missing gcc"
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "grep-gnu-suite: missing packages; run as root: apt-get install$missing" >&2
    exit 2
  fi
  # shellcheck disable=SC2086 # a list of package names
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# The source package, once.
src=$dir/grep-3.8
if [ ! -f "$src/tests/Makefile.am" ]; then
  if ! (cd "$dir" && apt-get source grep >"$dir/apt-source.log" 2>&1); then
    added=$("$root/scripts/add-deb-src.sh") || { echo "grep-gnu-suite: no deb-src entries" >&2; exit 2; }
    [ "$added" = added ] && apt-get update -qq
    (cd "$dir" && apt-get source grep >"$dir/apt-source.log" 2>&1) ||
      { echo "grep-gnu-suite: apt-get source grep failed: see $dir/apt-source.log" >&2; exit 2; }
  fi
  [ -f "$src/tests/Makefile.am" ] ||
    { echo "grep-gnu-suite: $src missing: the archive's grep is not 3.8" >&2; exit 2; }
fi

# The locales the tests name, in a private LOCPATH (needs the locales package's definitions).
LOCPATH=$dir/locales
export LOCPATH
mkdir -p "$LOCPATH"
for locale in en_US:UTF-8:en_US.UTF-8 fr_FR:UTF-8:fr_FR.UTF-8 tr_TR:UTF-8:tr_TR.UTF-8 cs_CZ:UTF-8:cs_CZ.UTF-8 \
    de_DE:UTF-8:de_DE.UTF-8 zh_CN:UTF-8:zh_CN.UTF-8 fr_FR:ISO-8859-1:fr_FR.ISO-8859-1 \
    ru_RU:KOI8-R:ru_RU.KOI8-R ja_JP:EUC-JP:ja_JP.eucJP el_GR:ISO-8859-7:el_GR.iso88597 \
    zh_CN:GB18030:zh_CN.gb18030; do
  IFS=: read -r input charset name <<EOF
$locale
EOF
  [ -d "$LOCPATH/$name" ] || localedef -i "$input" -f "$charset" "$LOCPATH/$name" >/dev/null 2>&1 ||
    [ -d "$LOCPATH/$name" ] || echo "grep-gnu-suite: could not build locale $name" >&2
done
# The names the tests also use for them.
[ -e "$LOCPATH/tr_TR.utf8" ] || ln -s tr_TR.UTF-8 "$LOCPATH/tr_TR.utf8"

# grep, egrep and fgrep as the suite runs them from its build's src/ folder.
bin=$dir/bin
mkdir -p "$bin"
if [ -n "${GREP_SUITE_GREP:-}" ]; then
  target=$GREP_SUITE_GREP
  rm -f "$bin/grep" "$bin/egrep" "$bin/fgrep"
  printf '#!/bin/sh\nexec %s "$@"\n' "$target" >"$bin/grep"
  printf '#!/bin/sh\nexec %s -E "$@"\n' "$target" >"$bin/egrep"
  printf '#!/bin/sh\nexec %s -F "$@"\n' "$target" >"$bin/fgrep"
else
  # Links: under these names the launcher takes -G, -E or -F by default and calls itself grep.
  for name in grep egrep fgrep; do
    rm -f "$bin/$name"
    ln -s "$root/bin/vexmar-grep" "$bin/$name"
  done
fi
chmod +x "$bin/grep" "$bin/egrep" "$bin/fgrep"
# The suite's one helper program, without the configured build it comes from.
if [ ! -x "$bin/get-mb-cur-max" ]; then
  : >"$bin/config.h"
  : >"$bin/getprogname.h"
  cc -I"$bin" -o "$bin/get-mb-cur-max" "$src/tests/get-mb-cur-max.c"
fi

# What the suite's help-version test looks for in --help: the package's bug-report line.
bugreport=${GREP_SUITE_BUGREPORT:-Report bugs to the vexmar project}
[ -n "${GREP_SUITE_GREP:-}" ] && bugreport=${GREP_SUITE_BUGREPORT:-bug-grep@gnu.org}
export bugreport

tests=$(sed -n '/^TESTS =/,/^$/p' "$src/tests/Makefile.am" | tr -d '\\' | tr -s ' \t\n' '\n' | grep -v '^TESTS$\|^=$\|^$')
xfail=$(sed -n 's/^XFAIL_TESTS +*= *//p' "$src/tests/Makefile.am" | tr -s ' ' '\n')
[ $# -gt 0 ] && tests=$*

mkdir -p "$dir/logs" "$dir/results"
export src bin dir xfail
# run_one TEST: runs one test as the suite's Makefile does, and writes its result.
run_one() {
  t=$1
  log=$dir/logs/$t.log
  (
    cd "$src/tests" &&
    exec env -u GREP_COLOR -u GREP_COLORS -u TERM -u GREP_OPTIONS \
      VERSION=3.8 LOCALE_FR=fr_FR.ISO-8859-1 LOCALE_FR_UTF8=fr_FR.UTF-8 AWK=awk LC_ALL=C \
      abs_top_builddir="$src" abs_top_srcdir="$src" abs_srcdir="$src/tests" built_programs='grep egrep fgrep' \
      host_triplet=x86_64-pc-linux-gnu srcdir=. top_srcdir=.. CC=cc GREP_TEST_NAME="$t" MAKE=make \
      PACKAGE_BUGREPORT="$bugreport" PACKAGE_VERSION=3.8 PERL=perl SHELL=/bin/sh \
      PATH="$bin:$PATH" PCRE_WORKS=1 TMPDIR=/tmp \
      timeout 600 sh -c 'case $1 in *.pl) exec perl -w -I. -MCoreutils -MCuSkip -MCuTmpdir "$1" ;; *) exec /bin/sh "$1" ;; esac' \
      sh "./$t" 9>&2
  ) >"$log" 2>&1
  rc=$?
  expected_fail=false
  for x in $xfail; do [ "$x" = "$t" ] && expected_fail=true; done
  case $rc in
    0) result=PASS; $expected_fail && result=XPASS ;;
    77) result=SKIP ;;
    99) result=ERROR ;;
    *) result=FAIL; $expected_fail && result=XFAIL ;;
  esac
  echo "$result" >"$dir/results/$t"
}
export -f run_one 2>/dev/null || true

# Several tests at a time: most of the time is JVM start-ups, one per grep the tests run.
for t in $tests; do
  [ -f "$src/tests/$t" ] && echo "$t"
done | xargs -P "${GREP_SUITE_JOBS:-4}" -I{} bash -c 'run_one "$1"' _ {}

pass=0
total=0
regressed=
fixed=
for t in $tests; do
  [ -f "$src/tests/$t" ] || continue
  total=$((total + 1))
  result=$(cat "$dir/results/$t" 2>/dev/null || echo ERROR)
  case $result in PASS | XFAIL | XPASS | SKIP) pass=$((pass + 1)) ;; esac
  if [ -z "${GREP_SUITE_GREP:-}" ]; then
    known=false
    grep -qx "$t" "$root/tests/grep-gnu-suite.known-failures" && known=true
    case $result in
      PASS | XFAIL | XPASS | SKIP) $known && fixed="$fixed $t" ;;
      *) $known || regressed="$regressed $t" ;;
    esac
  fi
  echo "$result: $t"
done
echo "grep-gnu-suite: $pass of $total pass (PASS, SKIP, XFAIL, or XPASS: a test GNU grep is expected to fail); logs in $dir/logs"
[ -z "$fixed" ] || echo "grep-gnu-suite: passing now, still listed in grep-gnu-suite.known-failures:$fixed"
if [ -n "$regressed" ]; then
  echo "grep-gnu-suite: failing, not listed in grep-gnu-suite.known-failures:$regressed" >&2
  exit 1
fi
