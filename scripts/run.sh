#!/usr/bin/env bash
# Installs what is missing, builds Palimor and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DPALIMOR_WERROR=ON
cmake --build build
exec build/bin/palimor "$@"
