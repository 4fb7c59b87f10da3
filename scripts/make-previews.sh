#!/usr/bin/env bash
# Renders the shop's preview pictures of the catalogue from the item templates into
# assets/sprites/equipment/ (headless, offscreen OpenGL).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target make_previews >/dev/null
"$BUILD_DIR/tools/make_previews" assets/sprites/equipment \
  templates/rackets/racket_standard.json=racket_standard \
  templates/rackets/racket_long.json=racket_long \
  templates/rackets/racket_short.json=racket_short \
  templates/balls/ball_wood.json=ball_wood \
  templates/balls/ball_composite.json=ball_composite \
  templates/balls/ball_rubber.json=ball_rubber \
  templates/balls/ball_stone.json=ball_stone \
  templates/balls/ball_champion.json=ball_champion
