#!/usr/bin/env bash
# Builds, for 64-bit Windows with the MinGW-w64 cross compiler, the two libraries that
# Palimor's Windows build takes from Debian's source packages, each as its own step:
#
# - Qt 6.4.2 (Core, Gui, Widgets, Test) as shared DLLs from the qt6-base source package, with
#   Debian's own Qt 6.4.2 tools (moc, rcc, uic) as the host tools. Only what Palimor's window
#   and its tests need is built: the widgets, the `windows` platform plugin, and the
#   `offscreen` one for the tests, with the bundled FreeType so that offscreen can draw text.
# - libpng 1.6.39 as a static library from the libpng1.6 source package, against Debian's
#   zlib for MinGW-w64 (libz-mingw-w64-dev), which the programs link statically too.
#
# The results go to ${XDG_CACHE_HOME:-~/.cache}/palimor/qt-6.4.2-mingw64 and
# .../libpng-1.6.39-mingw64, outside any build tree, and a complete one is kept: each step
# runs once per machine, and a machine whose Qt was built before builds only libpng. Each
# step's stamp file is written last, so that a step cut short is redone. The long steps
# write their output into logs in the same folder (qt-6.4.2-configure.log,
# qt-6.4.2-build.log, libpng-1.6.39-build.log and the like) and say every 30 seconds how far
# they are: Qt's build takes minutes (README.md, "Windows"), libpng's seconds.
# Usage: scripts/build-qt-windows.sh   (prints the two install folders, Qt's then libpng's,
# as one CMake list (separated by ";") for CMAKE_PREFIX_PATH on standard output, and
# everything else on standard error)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/run-logged.sh"

qt_version=6.4.2
png_version=1.6.39
cache=${XDG_CACHE_HOME:-$HOME/.cache}/palimor
qt_prefix=$cache/qt-$qt_version-mingw64
qt_stamp=$qt_prefix/.palimor-build-complete
png_prefix=$cache/libpng-$png_version-mingw64
png_stamp=$png_prefix/.palimor-build-complete
if [[ -f "$qt_stamp" && -f "$png_stamp" ]]; then
  echo "$qt_prefix;$png_prefix"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

bash "$repo/scripts/install-deps.sh" --only cmake ninja-build perl dpkg-dev xz-utils \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools \
  libz-mingw-w64-dev >&2

# The source package comes from the machine's own Debian mirror: when apt knows no source
# packages, a deb-src entry is added for each deb entry of the Debian archive.
add_source_entries() {
  local codename list
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  list=$(mktemp)
  {
    if [[ -f /etc/apt/sources.list ]]; then
      sed -n -E "s/^deb[[:space:]]+((\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+$codename[[:space:]].*)/deb-src \1/p" \
        /etc/apt/sources.list
    fi
    for sources in /etc/apt/sources.list.d/*.sources; do
      [[ -f "$sources" ]] || continue
      # deb822 stanzas: copy each one of Types "deb" for this release as "deb-src".
      awk -v codename="$codename" '
        function flush() {
          if (stanza != "" && types ~ /(^| )deb( |$)/ && suites ~ "(^| )" codename "( |$)")
            printf "%s\n", stanza
          stanza = ""; types = ""; suites = ""
        }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        /^Types:/ { types = $0; sub(/^Types:[[:space:]]*/, "", types); stanza = stanza "Types: deb-src\n"; next }
        /^Suites:/ { suites = $0; sub(/^Suites:[[:space:]]*/, "", suites) }
        { stanza = stanza $0 "\n" }
        END { flush() }' "$sources"
    done
  } >"$list"
  if [[ ! -s "$list" ]]; then
    echo "No Debian $codename entry found in apt's sources to add a deb-src entry for." >&2
    exit 1
  fi
  if grep -q '^Types:' "$list"; then
    "${sudo[@]}" install -m 644 "$list" /etc/apt/sources.list.d/palimor-debian-src.sources
  else
    "${sudo[@]}" install -m 644 "$list" /etc/apt/sources.list.d/palimor-debian-src.list
  fi
  rm -f "$list"
  "${sudo[@]}" apt-get update -qq
}

# fetch_source PACKAGE VERSION FOLDER: unpacks the newest version VERSION* of Debian's
# source package PACKAGE, with Debian's patches applied, into FOLDER (once: a folder
# unpacked whole is kept), and prints the path of the tree it unpacked.
fetch_source() {
  local package=$1 version=$2 folder=$3 wanted
  mkdir -p "$cache"
  if [[ ! -f "$folder/.palimor-unpacked" ]]; then
    # (Everything but the path goes to standard error.)
    exec 3>&1 1>&2
    if ! apt-cache showsrc "$package" 2>/dev/null | grep -q "^Version: $version"; then
      add_source_entries
    fi
    rm -rf "$folder"
    mkdir -p "$folder"
    wanted=$(apt-cache showsrc "$package" | sed -n "s/^Version: \($version.*\)/\1/p" |
      sort -V | tail -n 1)
    echo "Fetching Debian's source package $package $wanted" >&2
    (cd "$folder" &&
      run_logged "Fetching $package" "$folder.log" apt-get source -qq "$package=$wanted")
    touch "$folder/.palimor-unpacked"
    exec 1>&3 3>&-
  fi
  find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1
}

build_qt() {
  local host_version qtbase build started
  host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
  if [[ "$host_version" != "$qt_version"* ]]; then
    echo "Debian's Qt tools are $host_version; the host tools must be Qt $qt_version." >&2
    exit 1
  fi
  qtbase=$(fetch_source qt6-base "$qt_version" "$cache/qt-$qt_version-source")

  build=$cache/qt-$qt_version-build
  rm -rf "$build" "$qt_prefix"
  started=$SECONDS
  echo "Building Qt $qt_version for Windows in $build, with $(nproc) jobs" >&2
  run_logged "Configuring Qt" "$cache/qt-$qt_version-configure.log" \
    cmake -S "$qtbase" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON \
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
    -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_png=ON -DFEATURE_system_png=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
    -DFEATURE_directwrite=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_tabletevent=OFF
  # (Tablet events need the Wintab headers, which Debian's source package leaves out.)
  run_logged "Building Qt" "$cache/qt-$qt_version-build.log" \
    cmake --build "$build" --parallel "$(nproc)"
  run_logged "Installing Qt" "$cache/qt-$qt_version-install.log" cmake --install "$build"
  rm -rf "$build"

  # The licence texts that go with the DLLs are collected by scripts/package-windows.sh from
  # the source tree kept in qt-6.4.2-source, so that a change to them reaches a machine whose
  # Qt was built before. A change to the features above may change which third-party code the
  # DLLs hold, and so the licences that list there needs.
  echo "Qt $qt_version for Windows built in $((SECONDS - started)) s" >&2
  touch "$qt_stamp"
}

# libpng as a static library, so that the programs need no DLL of it, with zlib's static
# library (ZLIB_USE_STATIC_LIBS) for the same reason; the tests and libpng's own programs
# are left out. Its licence text is collected by scripts/package-windows.sh from the source
# tree kept in libpng-1.6.39-source, as Qt's are.
build_png() {
  local source build started
  source=$(fetch_source libpng1.6 "$png_version" "$cache/libpng-$png_version-source")
  build=$cache/libpng-$png_version-build
  rm -rf "$build" "$png_prefix"
  started=$SECONDS
  echo "Building libpng $png_version for Windows in $build" >&2
  run_logged "Configuring libpng" "$cache/libpng-$png_version-configure.log" \
    cmake -S "$source" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$png_prefix" \
    -DZLIB_USE_STATIC_LIBS=ON \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  run_logged "Building libpng" "$cache/libpng-$png_version-build.log" \
    cmake --build "$build" --parallel "$(nproc)"
  run_logged "Installing libpng" "$cache/libpng-$png_version-install.log" \
    cmake --install "$build"
  rm -rf "$build"
  echo "libpng $png_version for Windows built in $((SECONDS - started)) s" >&2
  touch "$png_stamp"
}

[[ -f "$qt_stamp" ]] || build_qt
[[ -f "$png_stamp" ]] || build_png
echo "$qt_prefix;$png_prefix"
