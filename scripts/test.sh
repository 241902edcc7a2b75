#!/usr/bin/env bash
# Installs what is missing, builds everything warning-free and runs every test (the window
# tests run headless on Qt's offscreen platform), on Linux and then, cross-built for
# Windows, under wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DPALIMOR_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

# Then the same suite for Windows, cross-built and run under wine (PALIMOR_SKIP_WINDOWS=1
# leaves it out, for a quick run on Linux alone).
if [[ "${PALIMOR_SKIP_WINDOWS:-}" != 1 ]]; then
  bash scripts/test-windows.sh
fi
