#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the tests without the window under ThreadSanitizer (the commands convert pixels on a
# second thread; Qt is not built for it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-asan -G Ninja -DPALIMOR_WERROR=ON -DPALIMOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
cmake -S . -B build-tsan -G Ninja -DPALIMOR_WERROR=ON -DPALIMOR_SANITIZE_THREAD=ON \
  -DPALIMOR_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$(nproc)"
