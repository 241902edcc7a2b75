#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs the four side by side, each for SECONDS
# (default 600) in WORKERS processes (default 1):
#   ImportFuzzer        the import of image/mask pairs as the import command runs it
#                       (PairEncoder, on bitmap files written to /dev/shm), each pair checked
#                       against ParseBitmapFile and the colour reduction, and exported back;
#   ExportFuzzer        the export of one frame as the export command runs it
#                       (ParseSpriteFileView, DecodeFramesToBitmaps), each bitmap checked
#                       byte by byte and imported back to the frame's words;
#   SpriteReaderFuzzer  the sprite file readers, the view against the whole-file model;
#   PngImportFuzzer     the import of pairs with PNG pictures as the import command runs it
#                       (PairEncoder and PngDecoder), each checked against libpng's own
#                       transformations and the colour reduction, and exported back.
# Each starts from the seeds that FuzzSeeds writes and the corpus kept in
# fuzz/corpus/<target>, adds what it finds to build-fuzz/corpus/<target>, and says how many
# inputs it ran and the coverage it reached. A finding is written to build-fuzz/artifacts/
# and makes this script fail.
#
#   bash scripts/fuzz.sh [SECONDS [WORKERS]]
#   bash scripts/fuzz.sh merge    keeps in fuzz/corpus/<target> the inputs of that corpus and
#                                 of build-fuzz/corpus/<target> that widen the coverage
#                                 beyond the seeds
# PALIMOR_FUZZ_TARGETS="ImportFuzzer ExportFuzzer" runs (or merges) only the targets named.
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a targets <<<"${PALIMOR_FUZZ_TARGETS:-ImportFuzzer ExportFuzzer SpriteReaderFuzzer PngImportFuzzer}"
bash scripts/install-deps.sh --fuzz
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DPALIMOR_FUZZERS=ON \
  -DPALIMOR_GUI=OFF -DPALIMOR_TESTS=OFF -DPALIMOR_WERROR=ON
cmake --build build-fuzz --target "${targets[@]}" FuzzSeeds

# The most memory one allocation of a target may take: a bitmap of the largest pictures the
# targets let through, with room; a larger one is a finding.
malloc_limit() {
  if [[ "$1" == SpriteReaderFuzzer ]]; then echo 16; else echo 64; fi
}

rm -rf build-fuzz/seeds
build-fuzz/bin/FuzzSeeds build-fuzz/seeds

if [[ "${1:-}" == merge ]]; then
  # libFuzzer's merge adds to its first folder the inputs of the others that widen its
  # coverage: starting from the seeds, which every run has, it keeps what goes beyond them.
  for target in "${targets[@]}"; do
    merged="build-fuzz/merged/$target"
    rm -rf "$merged"
    mkdir -p "$merged" "fuzz/corpus/$target" "build-fuzz/corpus/$target"
    cp "build-fuzz/seeds/$target"/* "$merged/"
    "build-fuzz/bin/$target" -merge=1 -max_len=4096 -malloc_limit_mb="$(malloc_limit "$target")" \
      "$merged" "fuzz/corpus/$target" "build-fuzz/corpus/$target" \
      >"build-fuzz/$target-merge.log" 2>&1
    for seed in "build-fuzz/seeds/$target"/*; do rm -f "$merged/$(basename "$seed")"; done
    rm -rf "fuzz/corpus/$target"
    mv "$merged" "fuzz/corpus/$target"
    echo "$target: $(find "fuzz/corpus/$target" -type f | wc -l) inputs kept in fuzz/corpus/$target"
  done
  exit 0
fi

seconds=${1:-600}
workers=${2:-1}
# The targets' scratch files: in memory where /dev/shm is, in a folder of this run that goes
# with it, also what a worker that crashed or was stopped leaves.
scratch=$(mktemp -d "$([[ -d /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/palimor-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export PALIMOR_FUZZ_SCRATCH=$scratch
mkdir -p build-fuzz/artifacts
# One folder per target for libFuzzer's logs (fuzz-N.log, one per worker).
run() {
  local target=$1
  rm -rf "build-fuzz/$target"
  mkdir -p "build-fuzz/$target" "build-fuzz/corpus/$target" "fuzz/corpus/$target"
  (cd "build-fuzz/$target" &&
    "../bin/$target" -jobs="$workers" -workers="$workers" -max_total_time="$seconds" \
      -max_len=4096 -malloc_limit_mb="$(malloc_limit "$target")" -timeout=10 \
      -entropic_scale_per_exec_time=1 -print_final_stats=1 -artifact_prefix=../artifacts/ \
      "../corpus/$target" "../../fuzz/corpus/$target" "../seeds/$target" >driver.log 2>&1)
}
pids=()
for target in "${targets[@]}"; do
  run "$target" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  wait "${pids[$i]}" || status=1
  # The inputs run by all the workers, and the most coverage one of them reached.
  logs=("build-fuzz/$target"/fuzz-*.log)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "${logs[@]}" |
    awk '{ total += $1 } END { print total + 0 }')
  most() { grep -ho "$1: [0-9]*" "${logs[@]}" | awk '$2 > m { m = $2 } END { print m + 0 }'; }
  echo "$target: $runs inputs, cov: $(most cov) ft: $(most ft) (logs in build-fuzz/$target/)"
done
if compgen -G "build-fuzz/artifacts/*" >/dev/null; then
  echo "A fuzzer found a failure: build-fuzz/artifacts/"
  ls build-fuzz/artifacts
  status=1
fi
exit $status
