#!/usr/bin/env bash
# file-size-limit.sh [--prepare <gtest filter>] <bytes> <test program> [argument ...]
# Runs a test program under Wine with no file it writes allowed past <bytes>: the kernel
# refuses such writes (EFBIG, with SIGXFSZ ignored so that the write fails instead of the
# process ending), and Wine's file layer reports the failure as a full disk would be
# reported. The tests see the limit in SETRIX_FILE_SIZE_LIMIT. With --prepare, the cases the
# filter names run first, without the limit, to write what the limited cases need and could
# not write themselves (a file larger than the limit); both runs find the folder for it in
# SETRIX_PREPARED_FOLDER (a Windows path), removed after. The Wine server must run already
# (scripts/test starts it): one started under the limit could not save its registry.
set -euo pipefail
prepare=
if [ "${1:-}" = --prepare ]; then
  prepare=$2
  shift 2
fi
limit=$1
shift
run="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/wine-run"
export SETRIX_FILE_SIZE_LIMIT=$limit
trap '' XFSZ
prepared=$(mktemp -d)
trap 'rm -rf "$prepared"' EXIT
export SETRIX_PREPARED_FOLDER="Z:${prepared//\//\\}"
if [ -n "$prepare" ]; then
  "$run" "$1" --gtest_also_run_disabled_tests --gtest_filter="$prepare"
fi
prlimit --fsize="$limit" -- "$run" "$@"
