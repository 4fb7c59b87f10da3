#!/usr/bin/env bash
# Runs a test program on a virtual X server of its own, for the tests that need a window and
# skip without a display, and fails where one of them skips all the same (a window that could
# not be opened there is a fault, not a machine without a display).
# Usage: scripts/run-under-xvfb.sh TEST_PROGRAM [gtest options...]
set -euo pipefail
program=$1
shift
command -v xvfb-run >/dev/null || { echo "run-under-xvfb: xvfb-run is missing (package xvfb)" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
xvfb-run -a -s "-screen 0 640x480x24" "$program" "$@" >"$out" 2>&1 || status=$?
cat "$out"
if grep -q '^\[  SKIPPED \]' "$out"; then
  echo "run-under-xvfb: a test skipped although a display was there" >&2
  exit 1
fi
exit $status
