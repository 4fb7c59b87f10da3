#!/usr/bin/env bash
# Builds the game, runs the course tests (label "course") and draws each course into
# $BUILD_DIR/course-pictures/ (headless; skipped where no OpenGL context can be made). The pictures
# of docs/screenshots/ come from scripts/make-screenshots.sh.
# BUILD_DIR picks the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target course_layout_tests course_picture_tests course_tests
(cd "$BUILD_DIR" && ctest -L course --output-on-failure -j "${JOBS:-$(nproc)}")
CROQUET_COURSE_PICTURES="$PWD/$BUILD_DIR/course-pictures" "$BUILD_DIR/tests/courses/course_picture_tests" --gtest_brief=1
