#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game. Extra arguments go to croquet.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec "${BUILD_DIR:-build}/app/croquet" "$@"
