#!/usr/bin/env bash
# Makes the game's sounds in assets/sounds from nothing: builds the synthesiser in
# tools/sounds/MakeSounds.cpp and runs it. The sounds are this project's own work; see
# assets/sounds/README.md for their licence. Needs a C++20 compiler and libsndfile
# (scripts/install-deps.sh installs both).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/assets/sounds}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -o "$work/make-sounds" "$root/tools/sounds/MakeSounds.cpp" \
  $(pkg-config --cflags --libs sndfile)
mkdir -p "$out"
"$work/make-sounds" "$out"
du -ch "$out"/*.wav "$out"/*.ogg | tail -n 1
