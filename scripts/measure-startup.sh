#!/usr/bin/env bash
# Start-up time of the game (the goal: under a second from launch to the first finished frame).
# Builds croquet in Release into build-startup/ and runs
#     croquet --headless --frames 1 --data-dir DIR [OPTION...]
# RUNS times on a fresh data directory each (the first start on a machine: the saved game and the
# online stand-in's file are created) and RUNS times on one warm directory (made by a run
# beforehand), the two kinds taking turns. Prints, in milliseconds, the minimum, median and maximum
# of the process's wall time from launch to exit and of the time the game reports for its first
# finished frame (CROQUET_REPORT_STARTUP=1: "croquet: start-up: the first frame finished ... ms
# after launch", measured from the program's initialisation).
#
#   scripts/measure-startup.sh [-n RUNS] [OPTION...]      RUNS defaults to 10
#   scripts/measure-startup.sh --scene Game               the game scene at once, without the loading scene
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

runs=10
if [[ ${1:-} == -n ]]; then
  [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [-n RUNS] [CROQUET_OPTION...]" >&2; exit 2; }
  runs=$2
  shift 2
fi
options=("$@")

BUILD_DIR=${BUILD_DIR:-build-startup}
BUILD_DIR=$BUILD_DIR BUILD_TYPE=Release scripts/build.sh croquet >/dev/null
croquet=$BUILD_DIR/app/croquet

work=$(mktemp -d "${TMPDIR:-/tmp}/croquet-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One run on DIR; appends its wall time and its first-frame time (ms) to the two files named.
run() {
  local dir=$1 wallFile=$2 frameFile=$3
  local start end
  start=$EPOCHREALTIME
  if ! CROQUET_REPORT_STARTUP=1 "$croquet" --headless --frames 1 --data-dir "$dir" "${options[@]}" >/dev/null 2>"$work/stderr"; then
    echo "croquet failed on $dir:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }' >>"$wallFile"
  sed -n 's/^croquet: start-up: the first frame finished \([0-9.]*\) ms after launch.*/\1/p' "$work/stderr" | head -n 1 >>"$frameFile"
}

# min, median and max of the numbers in a file, or dashes when it is empty.
summary() {
  sort -n "$1" | awk '{ v[NR] = $1 }
    END {
      if (NR == 0) { printf "%9s %9s %9s", "-", "-", "-"; exit }
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%9.1f %9.1f %9.1f", v[1], m, v[NR]
    }'
}

warm=$work/warm
run "$warm" "$work/ignored" "$work/ignored"  # makes the warm directory and fills the file cache
: >"$work/fresh.wall" >"$work/fresh.frame" >"$work/warm.wall" >"$work/warm.frame"
for ((i = 0; i < runs; ++i)); do
  fresh=$(mktemp -d "$work/fresh.XXXXXX")
  run "$fresh" "$work/fresh.wall" "$work/fresh.frame"
  rm -rf "$fresh"
  run "$warm" "$work/warm.wall" "$work/warm.frame"
done

echo "croquet --headless --frames 1 --data-dir DIR${options[*]:+ ${options[*]}}   ($croquet, Release, $runs runs each)"
printf '%-40s %9s %9s %9s\n' "ms" min median max
printf '%-40s %s\n' "fresh data dir: launch to exit" "$(summary "$work/fresh.wall")"
printf '%-40s %s\n' "fresh data dir: launch to first frame" "$(summary "$work/fresh.frame")"
printf '%-40s %s\n' "warm data dir: launch to exit" "$(summary "$work/warm.wall")"
printf '%-40s %s\n' "warm data dir: launch to first frame" "$(summary "$work/warm.frame")"
