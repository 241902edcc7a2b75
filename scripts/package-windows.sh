#!/usr/bin/env bash
# Makes the Windows release archive palimor-<version>-windows-x64.zip in the build folder:
# palimor.exe, palimor-cli.exe, the MinGW runtime and Qt DLLs they load, the Qt plugins the
# window needs (platforms/qwindows.dll, styles/qwindowsvistastyle.dll), Readme.txt, LICENSE,
# and Qt's licence texts with where its source came from. The DLLs are shared, so that a
# user can replace Qt's as the LGPL asks. It unpacks and runs anywhere, without an installer.
# Usage: scripts/package-windows.sh [BUILD_FOLDER]   (default build-windows, which
# scripts/test-windows.sh makes; prints the archive's path on its last line)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  qt=$(bash scripts/build-qt-windows.sh | tail -n 1)
  cmake -S . -B "$build" -G Ninja -DPALIMOR_WERROR=ON -DPALIMOR_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr
fi
cmake --build "$build" --target palimor palimor-cli

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
qt=$(sed -n 's/^Qt6_DIR:PATH=//p' "$build/CMakeCache.txt")
qt=${qt%/lib/cmake/Qt6}
name=palimor-$version-windows-x64
bin=$build/bin
stage=$build/package/$name
rm -rf "$build/package"
mkdir -p "$stage/platforms" "$stage/styles"

cp "$bin/palimor.exe" "$bin/palimor-cli.exe" "$stage/"
cp "$bin"/libstdc++-6.dll "$bin"/libgcc_s_seh-1.dll "$bin"/libwinpthread-1.dll "$stage/"
cp "$bin"/Qt6Core.dll "$bin"/Qt6Gui.dll "$bin"/Qt6Widgets.dll "$stage/"
cp "$bin/platforms/qwindows.dll" "$stage/platforms/"
cp "$bin/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp Readme.txt LICENSE "$stage/"
cp "$qt"/licenses/*.txt "$stage/"

archive=$build/$name.zip
rm -f "$archive"
(cd "$build/package" && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "$archive"
