#!/usr/bin/env bash
# Builds palimor-cli and the benchmark in build-bench/ (the project's default build type, no
# window, no tests) and runs the benchmark; its arguments go to palimor-bench (--smoke,
# --pairs N, --workloads W1,W2,W3, --formats bmp, --work DIR, --keep). Linux only. The PNG
# rows compare with Pillow, Debian's python3-pil, which it installs too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/install-deps.sh --only python3-pil
cmake -S . -B build-bench -G Ninja -DPALIMOR_WERROR=ON -DPALIMOR_GUI=OFF -DPALIMOR_TESTS=OFF \
  -DPALIMOR_BENCH=ON >/dev/null
cmake --build build-bench
exec build-bench/bin/palimor-bench --work build-bench/work "$@"
