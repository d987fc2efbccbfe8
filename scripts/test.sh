#!/bin/sh
# README command 2: installs what is missing, builds and runs every test.
#   scripts/test.sh [BUILD_DIR] [extra cmake options...]
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
[ $# -gt 0 ] && shift

scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${PDV_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$BUILD_DIR" -j2
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest -j2 --output-on-failure ${PDV_CTEST_ARGS:-}
