#!/usr/bin/env bash
# other-account.sh <home folder> <test program> [argument ...]
# Runs a test program under Wine as another account than the one running the tests, to
# see what the program does with a file it may not write: SETRIX_OTHER_ACCOUNTS_FILE names
# (as a Windows path) an INI file that this account owns and alone may write, in a folder
# where every account may make, rename and delete files. The program runs as "nobody",
# from a copy in a folder that account can read (the build tree may lie where it cannot),
# in a Wine prefix of its own under the home folder (made on the first run, then kept);
# its server runs only while the test does. Only root can start a program as another
# account: run by anyone else, the test is skipped (exit code 77).
set -euo pipefail
home=$1 test_program=$2
shift 2
account=nobody
if [ "$(id -u)" != 0 ]; then
  echo "other-account: only root can run the test as $account"
  exit 77
fi
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/wine-env"
export WINEPREFIX=$home/prefix HOME=$home

work=$(mktemp -d)
as_account() { setpriv --reuid="$account" --regid="$(id -g "$account")" --clear-groups "$@"; }
cleanup() {
  as_account "$WINESERVER" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$home"
chown "$account" "$home"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  as_account "${WINE_COMMAND[@]}" wineboot -i </dev/null >/dev/null 2>&1 || true
fi

# No sticky bit on the folder: any account may replace a file in it, whoever owns the file.
mkdir "$work/shared" "$work/program"
chmod 0777 "$work/shared"
chmod 0755 "$work" "$work/program"
printf '; the product'"'"'s settings\r\n[ORVEL_DATA]\r\nORVELNUM=5\r\n' >"$work/shared/orvel_data.ini"
chmod 0644 "$work/shared/orvel_data.ini"
export SETRIX_OTHER_ACCOUNTS_FILE="Z:${work//\//\\}\\shared\\orvel_data.ini"
cp "$test_program" "$work/program/"
chmod 0755 "$work/program/$(basename "$test_program")"
cd "$work/program"
wine_run_checked as_account "${WINE_COMMAND[@]}" "./$(basename "$test_program")" "$@"
