#!/usr/bin/env bash
# Records one stroke on course 02 to WAV files to listen to:
#   scripts/record-stroke-audio.sh [OUT.wav]          (default: stroke.wav)
# Builds croquet into BUILD_DIR (default: build) and plays tests/app/input/course02_stroke.input
# headless, with a data directory of its own (your saved game is left alone). OUT.wav is the whole
# mix: music and ambience, the racket's clack at about 1.8 s, the start stick's chime at 2.0 s, the
# ball rolling, the first hoop's chime at 4.1 s. OUT-stroke-only.wav is the same run minus a run
# without the swing: the stroke's own sounds alone (the check of tests/app/StrokeAudioTest.cpp).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-stroke.wav}")"
BUILD_DIR=${BUILD_DIR:-build}
cd "$root"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target croquet

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$(dirname "$out")"
record() {  # INPUT WAV DATA_DIR
  "$BUILD_DIR/app/croquet" --headless --start-level 2 --input "$1" --record-audio "$2" \
    --display-name desktop --data-dir "$3" --log-file "$3.log" 2>/dev/null ||
    { cat "$3.log" >&2; exit 1; }
}
record tests/app/input/course02_stroke.input "$out" "$work/stroke"
grep -E "hits\+\+|Points for this goal|Goal passed" "$work/stroke.log" || true
record tests/app/input/course02_stroke_held.input "$work/held.wav" "$work/held"
sox -m -v 1 "$out" -v -1 "$work/held.wav" "${out%.wav}-stroke-only.wav"
echo "wrote $out and ${out%.wav}-stroke-only.wav"
