#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs the whole test suite through
# CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
CROQUET_WERROR=${CROQUET_WERROR:-ON} scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
cd "$BUILD_DIR"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" "$@"
