#!/usr/bin/env bash
# Builds Qt 6.4.2 (Core, Gui, Widgets, Test) as shared DLLs for 64-bit Windows from Debian's
# qt6-base source package, with the MinGW-w64 cross compiler and Debian's own Qt 6.4.2 tools
# (moc, rcc, uic) as the host tools. Only what Palimor's window and its tests need is built:
# the widgets, the `windows` platform plugin, and the `offscreen` one for the tests, with
# the bundled FreeType so that offscreen can draw text.
#
# The result goes to ${XDG_CACHE_HOME:-~/.cache}/palimor/qt-6.4.2-mingw64, outside any build
# tree, and a complete one is kept: the build runs once per machine. The stamp file is
# written last, so that a build cut short is redone. The long steps write their output into
# logs in the same folder (qt-6.4.2-configure.log, qt-6.4.2-build.log and the like) and say
# every 30 seconds how far they are: the build takes minutes (README.md, "Windows").
# Usage: scripts/build-qt-windows.sh   (prints the install folder on standard output, and
# everything else on standard error)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/run-logged.sh"

qt_version=6.4.2
cache=${XDG_CACHE_HOME:-$HOME/.cache}/palimor
prefix=$cache/qt-$qt_version-mingw64
stamp=$prefix/.palimor-build-complete
if [[ -f "$stamp" ]]; then
  echo "$prefix"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

bash "$repo/scripts/install-deps.sh" --only cmake ninja-build perl dpkg-dev xz-utils \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools >&2

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
if [[ "$host_version" != "$qt_version"* ]]; then
  echo "Debian's Qt tools are $host_version; the host tools must be Qt $qt_version." >&2
  exit 1
fi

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

source_root=$cache/qt-$qt_version-source
mkdir -p "$cache"
if [[ ! -f "$source_root/.palimor-unpacked" ]]; then
  if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q "^Version: $qt_version"; then
    add_source_entries
  fi
  rm -rf "$source_root"
  mkdir -p "$source_root"
  wanted=$(apt-cache showsrc qt6-base | sed -n "s/^Version: \($qt_version.*\)/\1/p" | head -n 1)
  echo "Fetching Debian's source package qt6-base $wanted" >&2
  (cd "$source_root" &&
    run_logged "Fetching qt6-base" "$cache/qt-$qt_version-source.log" \
      apt-get source -qq "qt6-base=$wanted")
  touch "$source_root/.palimor-unpacked"
fi
qtbase=$(find "$source_root" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)

build=$cache/qt-$qt_version-build
rm -rf "$build" "$prefix"
started=$SECONDS
echo "Building Qt $qt_version for Windows in $build, with $(nproc) jobs" >&2
run_logged "Configuring Qt" "$cache/qt-$qt_version-configure.log" \
  cmake -S "$qtbase" -B "$build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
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
# the source tree kept in $source_root, so that a change to them reaches a machine whose Qt
# was built before. A change to the features above may change which third-party code the
# DLLs hold, and so the licences that list there needs.
echo "Qt $qt_version for Windows built in $((SECONDS - started)) s" >&2
touch "$stamp"
echo "$prefix"
