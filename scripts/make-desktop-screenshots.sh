#!/bin/sh
# Pictures of the game as a desktop player meets it, from the default start: the input files of
# docs/screenshots/desktop/ give real key and mouse events (the cursor onto a button, a click,
# Space, the pull) and each run writes one picture there. The shop and the course choice are
# taken on the save of a desktop bot that has passed the tutorial and played course 2.
# Usage: scripts/make-desktop-screenshots.sh [build-dir]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
out="$root/docs/screenshots/desktop"
cmake --build "$build" --target croquet
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
game="$build/app/croquet --headless --display-name desktop"
$game --autoplay 1-2 --desktop --data-dir "$work/progress" >/dev/null
shot() {  # name, seconds, with progress (1) or a fresh save (0)
  mkdir -p "$work/$1"
  if [ "$3" = 1 ]; then cp "$work/progress/save.db" "$work/$1/"; fi
  $game --input "$out/$1.input" --data-dir "$work/$1" --screenshot "$out/$1.png" --at-seconds "$2" >/dev/null
}
shot shop 5 1
shot levels 5 1
shot tutorial 11 0
shot play 15 0
if command -v convert >/dev/null 2>&1; then
  for f in "$out"/*.png; do convert "$f" -strip -colors 256 "PNG8:$f"; done
fi
ls -l "$out"
