#!/usr/bin/env bash
# Installs what is missing, builds Palimor and starts its window. The build has no -Werror
# (a newer compiler's new warning must not keep the program from starting; scripts/test.sh
# keeps it) and lives in build-run/, apart from the tests' build/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Without a display Qt would abort at start; say so before building.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "The Palimor window needs a display, and there is none (DISPLAY and WAYLAND_DISPLAY are" >&2
  echo "not set). Without one, run it on Qt's offscreen platform or in a virtual display:" >&2
  echo "  QT_QPA_PLATFORM=offscreen bash scripts/run.sh" >&2
  echo "  xvfb-run bash scripts/run.sh          (xvfb-run is in the Debian package xvfb)" >&2
  echo "The command line, palimor-cli, needs no display (README.md, \"The command line\")." >&2
  exit 1
fi
bash scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DPALIMOR_WERROR=OFF -DPALIMOR_TESTS=OFF
cmake --build build-run
exec build-run/bin/palimor "$@"
