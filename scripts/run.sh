#!/usr/bin/env bash
# Builds the game (release) and starts it on the sample data. Extra arguments
# go to the game (e.g. --headless --quit-after 600).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVI_TESTS=OFF -DTORVI_BENCH=OFF
cmake --build build/release -j "$(nproc)" --target torvi stage_data
exec build/release/game/torvi "$@"
