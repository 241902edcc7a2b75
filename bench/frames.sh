#!/usr/bin/env bash
# Builds the frames window's benchmark in build-bench-frames/ (the project's default build
# type, with the window, without the tests) and runs it on Qt's offscreen platform; its
# arguments go to palimor-bench-frames (--runs N, --workloads W1,W2,W3,S, --work DIR). Linux
# only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench-frames -G Ninja -DPALIMOR_WERROR=ON -DPALIMOR_TESTS=OFF \
  -DPALIMOR_BENCH=ON >/dev/null
cmake --build build-bench-frames --target palimor-bench-frames
QT_QPA_PLATFORM=offscreen exec build-bench-frames/bin/palimor-bench-frames "$@"
