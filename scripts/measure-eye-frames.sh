#!/usr/bin/env bash
# The cost of a two-eye headset frame of a course, for two builds of the game measured in turns
# on this machine (the test headset runtime of each build; llvmpipe draws on the CPU):
#   scripts/measure-eye-frames.sh [-n ROUNDS] [-c COURSE] [-e "W H"] BUILD_A BUILD_B [-- CROQUET_OPTION...]
# Each round runs each build's croquet twice, headless through OpenXR, with the course started
# (--start-level), for SHORT and LONG frames; (cost(LONG) - cost(SHORT)) / (LONG - SHORT) is the
# cost of one frame of play, without start-up. The cost is the CPU time the process used (user
# and system, every thread: llvmpipe draws on the CPU), which a machine busy with other work
# disturbs far less than the wall time (also printed). Prints both builds' medians and B / A.
# Options after -- go to both builds (an older build must know them). The last run's frame
# statistics (CROQUET_REPORT_FRAME_STATS) are printed for each build at the end.
set -euo pipefail
rounds=5 course=13 eyes="1440 1584" short=150 long=450
while getopts "n:c:e:s:l:" opt; do
  case $opt in
    n) rounds=$OPTARG ;; c) course=$OPTARG ;; e) eyes=$OPTARG ;; s) short=$OPTARG ;; l) long=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { echo "usage: $0 [-n ROUNDS] [-c COURSE] [-e \"W H\"] BUILD_A BUILD_B [-- CROQUET_OPTION...]" >&2; exit 2; }
a=$1 b=$2
shift 2
[ "${1:-}" = "--" ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'profile /interaction_profiles/oculus/touch_controller\neye-size %s\n' "$eyes" > "$work/script.txt"

run() {  # build frames -> "cpu-seconds wall-seconds"
  local build=$1 frames=$2
  shift 2
  rm -rf "$work/data"
  XR_RUNTIME_JSON="$build/tests/xr_runtime/croquet_test_runtime.json" CROQUET_TEST_XR_SCRIPT="$work/script.txt" CROQUET_REPORT_FRAME_STATS=1 \
    /usr/bin/time -f "%U %S %e" -o "$work/time.txt" \
    "$build/app/croquet" --xr openxr --headless --start-level "$course" --frames "$frames" --data-dir "$work/data" "$@" \
    > "$work/log.txt" 2>&1 || { cat "$work/log.txt" >&2; exit 1; }
  grep -q 'OpenXR: runtime' "$work/log.txt" || { echo "$build: no headset session" >&2; cat "$work/log.txt" >&2; exit 1; }
  grep 'frame stats' "$work/log.txt" > "$work/stats-$(basename "$(dirname "$build")")-$(basename "$build")" || true
  awk '{print $1 + $2, $3}' "$work/time.txt"
}

frame_ms() {  # build -> "cpu-ms wall-ms" per frame
  local build=$1 s l
  shift
  s=$(run "$build" "$short" "$@") || exit 1
  l=$(run "$build" "$long" "$@") || exit 1
  echo "$s $l" | awk -v n=$((long - short)) '{printf "%.2f %.2f\n", ($3 - $1) * 1000 / n, ($4 - $2) * 1000 / n}'
}

: > "$work/a"; : > "$work/b"; : > "$work/ratio"; : > "$work/wa"; : > "$work/wb"; : > "$work/wratio"
for r in $(seq 1 "$rounds"); do
  read -r ca wa < <(frame_ms "$a" "$@") || exit 1
  read -r cb wb < <(frame_ms "$b" "$@") || exit 1
  echo "$ca" >> "$work/a"; echo "$cb" >> "$work/b"; echo "$wa" >> "$work/wa"; echo "$wb" >> "$work/wb"
  ratio=$(awk -v a="$ca" -v b="$cb" 'BEGIN { print b / a }')
  wratio=$(awk -v a="$wa" -v b="$wb" 'BEGIN { print b / a }')
  echo "$ratio" >> "$work/ratio"; echo "$wratio" >> "$work/wratio"
  printf 'round %d: CPU A %.1f ms  B %.1f ms  B/A %.3f;  wall A %.1f ms  B %.1f ms  B/A %.3f\n' "$r" "$ca" "$cb" "$ratio" "$wa" "$wb" "$wratio"
done
median() { sort -g "$1" | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf 'course %s, eyes %s, %d rounds: medians of CPU per frame A %.1f ms, B %.1f ms, B/A %.3f; of wall time A %.1f ms, B %.1f ms, B/A %.3f\n' \
  "$course" "$eyes" "$rounds" "$(median "$work/a")" "$(median "$work/b")" "$(median "$work/ratio")" "$(median "$work/wa")" "$(median "$work/wb")" \
  "$(median "$work/wratio")"
for f in "$work"/stats-*; do [ -s "$f" ] && echo "$(basename "$f"): $(cat "$f")"; done
true
