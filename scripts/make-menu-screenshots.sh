#!/bin/sh
# Renders the menu pictures of docs/screenshots headless (EGL) with the menus' screenshot test
# (each panel alone, framed for the documentation: the test says why it does not start the game
# from the loading scene) and stores them as small palette PNGs. Usage: scripts/make-menu-screenshots.sh [build-dir]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" --target menus_tests
mkdir -p "$root/docs/screenshots"
CROQUET_SCREENSHOT_DIR="$root/docs/screenshots" "$build/tests/menus/menus_tests" --gtest_filter='MenuScreenshotTest.*'
if command -v convert >/dev/null 2>&1; then
  for f in "$root"/docs/screenshots/*.png; do convert "$f" -strip -colors 256 "PNG8:$f"; done
fi
ls -l "$root/docs/screenshots"
