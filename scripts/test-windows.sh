#!/usr/bin/env bash
# Builds Palimor for 64-bit Windows with the MinGW-w64 cross compiler (in build-windows) and
# runs the whole test suite under wine, window tests included, headless; then makes the
# release archive and tries the programs of the unpacked archive under wine. Installs what
# is missing and builds Qt for Windows once per machine (scripts/build-qt-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-logged.sh
started=$SECONDS

bash scripts/install-deps.sh --only cmake ninja-build g++-mingw-w64-x86-64-posix \
  gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 googletest xvfb x11-utils

# Qt's and libpng's install folders, as a CMake list.
prefixes=$(bash scripts/build-qt-windows.sh)

# Wine gives Windows names to this machine's file system in the character set of its
# locale: under none (POSIX, as on a fresh system or in a container) a name beyond ASCII
# cannot be made. Everything from here on runs under C.UTF-8, which every Debian system has,
# whatever the caller's locale (the toolchain file does the same for every program that CTest
# runs under wine).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# A wine prefix of this checkout's own, made without a display and without the Mono and
# Gecko installers (nothing here needs them); wine's messages about its own gaps are kept
# quiet.
export WINEPREFIX=$PWD/build-windows/wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  echo "Making the wine prefix in $WINEPREFIX"
  run_logged "Making the wine prefix" "$PWD/build-windows/wineboot.log" wineboot --init
fi
# Drive N: leads to a folder that does not exist: the tests' drive that is not ready, as a
# card reader without a card.
ln -sfn "$WINEPREFIX/no-medium" "$WINEPREFIX/dosdevices/n:"
# One wine server for every test program, instead of one started and stopped for each (in
# place of any that this prefix still has).
wineserver -k >/dev/null 2>&1 || true
wineserver -p
# Wine's own services start with the first program and stay as long as the server: started
# here, they hold none of the pipes through which CMake and CTest read the test programs.
wineboot >/dev/null 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

build_started=$SECONDS
cmake -S . -B build-windows -G Ninja -DPALIMOR_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_PREFIX_PATH="$prefixes" -DQT_HOST_PATH=/usr
cmake --build build-windows
echo "Windows build: $((SECONDS - build_started)) s"

tests_started=$SECONDS
ctest --test-dir build-windows --output-on-failure -j "$(nproc)" --timeout 300
echo "Windows tests under wine: $((SECONDS - tests_started)) s"

# The release archive, unpacked elsewhere: its command line round-trips a sprite file and
# its window opens, with nothing but what the archive holds.
archive=$(bash scripts/package-windows.sh build-windows | tail -n 1)
smoke=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$smoke"' EXIT
cmake -E chdir "$smoke" cmake -E tar xf "$PWD/$archive"
unpacked=$(find "$smoke" -mindepth 1 -maxdepth 1 -type d | head -n 1)
# It holds what a release needs: scripts/check-windows-archive.sh says what.
bash scripts/check-windows-archive.sh "$unpacked" "${archive%.zip}-debug.zip"
mkdir -p "$smoke/Été Юниты"
# A sprite file of one frame of 4 x 3 pixels with one stored row of two pixels: the header
# (AuxStart 0, FrameTableStart 12, FrameDataStart 20), the frame offsets 0 and 67, then the
# frame (16 lead bytes, Width 4, Height 3, Left 1, Top 1, Right 3, Bottom 2, marker 253,
# DataSize 22, the row's Offset 2 and Length 4, its two pixels, 10 trailer bytes).
sprite="$smoke/Été Юниты/精灵€.spr"
{
  printf '\0\0\0\0\x0c\0\0\0\x14\0\0\0\0\0\0\0\x43\0\0\0'
  head -c 16 /dev/zero
  printf '\x04\0\0\0\x03\0\0\0\x01\0\0\0\x01\0\0\0\x03\0\0\0\x02\0\0\0\xfd\x16\0\0\0'
  printf '\x02\0\0\0\x04\0\0\0\x1f\x80\xe0\x03'
  head -c 10 /dev/zero
} >"$sprite"
cp "$sprite" "$smoke/original.spr"
windows_sprite="Z:$(echo "$sprite" | tr / '\\')"
windows_folder="Z:$(echo "$smoke/Été Юниты/pics" | tr / '\\')"
wine "$unpacked/palimor-cli.exe" export "$windows_sprite" "$windows_folder" --create-folder
ls "$smoke/Été Юниты/pics/精灵€-000.img.bmp" "$smoke/Été Юниты/pics/精灵€-000.msk.bmp" >/dev/null
wine "$unpacked/palimor-cli.exe" import "$windows_sprite" "$windows_folder"
cmp "$sprite" "$smoke/original.spr"
cmp "$sprite.bak" "$smoke/original.spr"
# The same in PNG, through the libpng linked into the program.
windows_pngs="Z:$(echo "$smoke/Été Юниты/pngs" | tr / '\\')"
wine "$unpacked/palimor-cli.exe" export "$windows_sprite" "$windows_pngs" --create-folder \
  --format=png
ls "$smoke/Été Юниты/pngs/精灵€-000.img.png" "$smoke/Été Юниты/pngs/精灵€-000.msk.png" >/dev/null
wine "$unpacked/palimor-cli.exe" import "$windows_sprite" "$windows_pngs" --backup=overwrite
cmp "$sprite" "$smoke/original.spr"
echo "The archive's palimor-cli.exe round-tripped a sprite file, in BMP and in PNG."

# The window, on a virtual display: it must show itself with the archive's own plugins.
exec 3< <(Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>&1 2>/dev/null)
xvfb=$!
read -r -t 30 display <&3
DISPLAY=:$display wine "$unpacked/palimor.exe" &
window=$!
shown=no
for _ in $(seq 1 60); do
  if DISPLAY=:$display xwininfo -root -tree 2>/dev/null | grep -q '"Palimor"'; then
    shown=yes
    break
  fi
  sleep 1
done
kill "$window" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
if [[ $shown != yes ]]; then
  echo "The archive's palimor.exe did not show its window." >&2
  exit 1
fi
echo "The archive's palimor.exe showed its window."
echo "Windows build and tests: $((SECONDS - started)) s in all"
