#!/bin/sh
# Renews the pictures of docs/screenshots/ from the default start (the loading scene, then the
# game scene), each drawn headless at 1280x720 by one run of the game: every menu panel (the input
# files beside the pictures point the right hand's ray and pull the trigger), every course just
# after its start (course.input), a stroke on course 02 (tests/app/input/course02_stroke.input)
# and the result of a course the bot played (its recording, replayed up to the result panel);
# then stored as palette PNGs (ImageMagick's convert), the courses and the stroke at 960x540.
# The panels that need progress (the level details, the shop) start from the save of a bot that
# passed the tutorial and played course 02. Takes under a minute (a picture draws its frame alone).
# Usage: scripts/make-screenshots.sh [build-dir]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
out="$root/docs/screenshots"
cmake --build "$build" --target croquet
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
game="$build/app/croquet --headless"
mkdir -p "$out/courses"

# The bot's progress (tutorial passed, course 02 played) and its recording.
$game --autoplay 1-2 --data-dir "$work/progress" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }

shot() {  # picture, seconds, progress (1) or a fresh save (0), then the game's own options
  name=$1 at=$2 progress=$3
  shift 3
  rm -rf "$work/run"
  mkdir -p "$work/run"
  if [ "$progress" = 1 ]; then cp "$work/progress/save.db" "$work/run/"; fi
  $game --data-dir "$work/run" --screenshot "$out/$name" --at-seconds "$at" "$@" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
  echo "$name"
}

for panel in main_menu:3.5:0 levels:4.5:0 level_details:7:1 tutorial:7:0 options:4.5:0 credits:4.5:0 shop:4.5:1 level_paused:9.5:0; do
  name=${panel%%:*} rest=${panel#*:}
  shot "$name.png" "${rest%%:*}" "${rest#*:}" --input "$out/$name.input"
done
for n in 1 2 3 4 5 6 7 8 9 10 11 12 13; do
  shot "courses/course$(printf %02d "$n").png" 3 0 --start-level "$n" --input "$out/course.input"
done
shot stroke.png 2.9 0 --start-level 2 --input "$root/tests/app/input/course02_stroke.input"

# The result: the bot's recording up to its last pull of the trigger (the Continue button of the
# result panel), the head then raised to look at the panel (the bot watched its ball), and three
# seconds more (--seconds runs on past the input's end).
last=$(python3 - "$work/progress/autoplay.input" "$work/result.input" <<'PY'
import math
import sys
lines = open(sys.argv[1]).read().splitlines()
def time_of(line):
    try:
        return float(line.split()[0])
    except (ValueError, IndexError):
        return None
presses = [time_of(l) for l in lines if l.split()[1:3] == ["right", "trigger"] and l.split()[3] != "0"]
last = max(t for t in presses if t is not None)
kept, clock = [], 0.0
for l in lines:
    if l.startswith("frame "):
        if clock >= last - 0.05:
            continue
        clock += float(l.split()[1])
    elif time_of(l) is not None and time_of(l) >= last - 0.05:
        continue
    kept.append(l)
# The head where it last was, turned as it was about the vertical, looking a little up.
head = [l.split() for l in kept if l.split()[1:3] == ["head", "pose"]][-1]
x, y, z = head[3:6]
qx, qy, qz, qw = (float(v) for v in head[7:11])
yaw = math.degrees(math.atan2(2 * (qw * qy + qx * qz), 1 - 2 * (qx * qx + qy * qy)))
kept.append("%.3f head pose %s %s %s -5 %.2f 0" % (last - 0.04, x, y, z, yaw))
open(sys.argv[2], "w").write("\n".join(kept) + "\n")
print("%.3f" % last)
PY
)
shot level_completed.png "$(awk "BEGIN { print $last + 2.5 }")" 0 --input "$work/result.input" --seconds "$(awk "BEGIN { print $last + 3 }")"

# Stored small: palette PNGs, the courses and the stroke at 960x540 (the menus keep 1280x720).
if command -v convert >/dev/null 2>&1; then
  for f in "$out"/courses/*.png "$out"/stroke.png; do convert "$f" -resize 960x540 "$f"; done
  for f in "$out"/*.png "$out"/courses/*.png; do convert "$f" -strip -colors 256 "PNG8:$f"; done
fi
ls -l "$out" "$out/courses"
