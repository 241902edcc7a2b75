#!/usr/bin/env bash
# Builds the libFuzzer targets of the sprite and bitmap readers with clang and runs each for
# the given number of seconds (default 600), the two side by side. A finding is written to
# build-fuzz/artifacts/ and makes this script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
bash scripts/install-deps.sh --fuzz
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPALIMOR_FUZZERS=ON \
  -DPALIMOR_GUI=OFF -DPALIMOR_TESTS=OFF -DPALIMOR_WERROR=ON
cmake --build build-fuzz --target SpriteReaderFuzzer BitmapReaderFuzzer FuzzSeeds
mkdir -p build-fuzz/artifacts
build-fuzz/bin/FuzzSeeds build-fuzz/corpus/sprite build-fuzz/corpus/bitmap
run() {
  "build-fuzz/bin/$1" -max_total_time="$seconds" -max_len=4096 -malloc_limit_mb=16 \
    -artifact_prefix=build-fuzz/artifacts/ "build-fuzz/corpus/$2" >"build-fuzz/$1.log" 2>&1
}
run SpriteReaderFuzzer sprite & sprite=$!
run BitmapReaderFuzzer bitmap & bitmap=$!
status=0
wait $sprite || { echo "SpriteReaderFuzzer found a failure: build-fuzz/SpriteReaderFuzzer.log"; status=1; }
wait $bitmap || { echo "BitmapReaderFuzzer found a failure: build-fuzz/BitmapReaderFuzzer.log"; status=1; }
tail -n 2 build-fuzz/SpriteReaderFuzzer.log build-fuzz/BitmapReaderFuzzer.log
exit $status
