#!/usr/bin/env bash
# Installs what is missing, builds everything warning-free and runs every test (the window
# tests run headless on Qt's offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DPALIMOR_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
