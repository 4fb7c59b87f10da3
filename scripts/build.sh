#!/usr/bin/env bash
# Configures and builds the game, its tests and benchmarks into build/ (Release by default).
#   BUILD_DIR=build-debug BUILD_TYPE=Debug scripts/build.sh
#   CROQUET_SANITIZE=ON BUILD_DIR=build-asan scripts/build.sh
#   CROQUET_WERROR=ON scripts/build.sh             (warnings fail the build, as in CI)
#   scripts/build.sh croquet bench_level_load      (only these targets)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-Release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
  -DCROQUET_SANITIZE="${CROQUET_SANITIZE:-OFF}" -DCROQUET_TSAN="${CROQUET_TSAN:-OFF}" \
  -DCROQUET_WERROR="${CROQUET_WERROR:-OFF}" >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" ${1:+--target "$@"}
