#!/usr/bin/env bash
# other-locale.sh <test program> <prefix folder> <locale> <test filter>
# Runs the chosen tests under another locale, in a Wine prefix of their own: Wine writes a
# process's locale into the prefix's registry, where every other process of the prefix
# would read it. The prefix is created on the first run and kept; its server runs only
# while the tests do. The tests see the locale in SETRIX_OTHER_LOCALE. A locale the machine
# lacks fails the run.
set -euo pipefail
test_program=$1 prefix=$2 locale=$3 filter=$4
bin_dir=$(cd "$(dirname "$test_program")" && pwd)
export WINEPREFIX=$prefix
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/wine-env"
if ! locale_made "$locale"; then
  echo "other-locale: this machine lacks the $locale locale, so the tests would run in it half set" \
       "(Wine would spell file names in ASCII alone): scripts/setup makes every locale in setrix_locales" \
       "(scripts/wine-env)" >&2
  exit 1
fi
export LC_ALL=$locale

trap '"$WINESERVER" -k >/dev/null 2>&1 || true' EXIT
mkdir -p "$prefix"
setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 &
wine_wait_for_server
[ -f "$prefix/system.reg" ] || wine_run wineboot -i </dev/null >/dev/null 2>&1 || true
cd "$bin_dir"
SETRIX_OTHER_LOCALE=$locale wine_run_checked wine_run "./$(basename "$test_program")" --gtest_filter="$filter"
