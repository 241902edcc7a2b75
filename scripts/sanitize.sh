#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the tests without the window under ThreadSanitizer (the commands convert pixels on a
# second thread; Qt is not built for it).
#
# Usage: scripts/sanitize.sh [--threads]
#   --threads  ThreadSanitizer alone, over the test programs of the core, the commands and
#              the command line, which run the worker thread: every test of theirs. Left
#              out are the shell scripts' tests and the fault-injection tests, which start
#              palimor-cli once for every file call of a command and take most of the eight
#              minutes of the whole run's tests on two processors. This is what .ci/run runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# ThreadSanitizer places its shadow memory at fixed addresses, which a kernel that spreads
# mappings over more random bits than it expects can take ("unexpected memory mapping"):
# its tests run without address randomisation where the system allows that.
no_randomisation=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_randomisation=(setarch "$(uname -m)" -R)
fi

configure_thread_build() {
  cmake -S . -B build-tsan -G Ninja -DPALIMOR_WERROR=ON -DPALIMOR_SANITIZE_THREAD=ON \
    -DPALIMOR_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

if [[ "${1:-}" == "--threads" ]]; then
  configure_thread_build
  cmake --build build-tsan --target palimor_core_tests palimor_command_tests palimor_cli_tests
  # The programs not built have a stand-in test each, PROGRAM_NOT_BUILT; the sample's maker
  # is one of them, with its two tests.
  TSAN_OPTIONS=halt_on_error=1 "${no_randomisation[@]}" \
    ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -E '_NOT_BUILT$|^SampleRemade'
  exit 0
fi

cmake -S . -B build-asan -G Ninja -DPALIMOR_WERROR=ON -DPALIMOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
configure_thread_build
cmake --build build-tsan
TSAN_OPTIONS=halt_on_error=1 "${no_randomisation[@]}" \
  ctest --test-dir build-tsan --output-on-failure -j "$(nproc)"
