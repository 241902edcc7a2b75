#!/usr/bin/env bash
# Makes the Windows release archive palimor-<version>-windows-x64.zip in the build folder:
# palimor.exe, palimor-cli.exe, the MinGW runtime and Qt DLLs they load, the Qt plugins the
# window needs (platforms/qwindows.dll, styles/qwindowsvistastyle.dll), Readme.txt,
# LICENSE.txt, and in licenses/ the licence of every component inside the DLLs with a list
# of which DLL holds what. The DLLs are shared, so that a user can replace Qt's as the LGPL
# asks. It unpacks and runs anywhere, without an installer. Its programs and DLLs carry no
# debug information: that goes to palimor-<version>-windows-x64-debug.zip beside it, one
# .debug file per program or DLL, to be unpacked over the same folder for a debugger.
# Usage: scripts/package-windows.sh [BUILD_FOLDER]   (default build-windows, which
# scripts/test-windows.sh makes; prints the archive's path on its last line)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  prefixes=$(bash scripts/build-qt-windows.sh | tail -n 1)
  cmake -S . -B "$build" -G Ninja -DPALIMOR_WERROR=ON -DPALIMOR_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_PREFIX_PATH="$prefixes" -DQT_HOST_PATH=/usr
fi
cmake --build "$build" --target palimor palimor-cli

cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
version=$(cache_value CMAKE_PROJECT_VERSION)
objcopy=$(cache_value CMAKE_OBJCOPY)
strip=$(cache_value CMAKE_STRIP)
qt=$(cache_value Qt6_DIR)
qt=${qt%/lib/cmake/Qt6}

# Readme.txt is titled with the full version of the project() line.
title=$(head -n 1 Readme.txt)
if [[ $title != "Palimor $version" ]]; then
  echo "Readme.txt is titled \"$title\", but the version in CMakeLists.txt is $version." >&2
  exit 1
fi

# The Qt source tree that scripts/build-qt-windows.sh keeps beside its build, for the
# licence texts; and its version, as Debian numbers it.
qt_version=$(basename "$qt")
qt_version=${qt_version#qt-}
qt_version=${qt_version%-mingw64}
qt_source=${qt%-mingw64}-source
qtbase=$(find "$qt_source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' 2>/dev/null |
  head -n 1)
dsc=$(find "$qt_source" -mindepth 1 -maxdepth 1 -name 'qt6-base_*.dsc' 2>/dev/null | head -n 1)
if [[ -z "$qtbase" || -z "$dsc" ]]; then
  echo "The Qt source tree is missing from $qt_source: scripts/build-qt-windows.sh unpacks" >&2
  echo "it there (remove $qt to have it build Qt again)." >&2
  exit 1
fi
qt_source_version=$(sed -n 's/^Version: //p' "$dsc")

# The same for libpng, which the programs link statically: its source tree, kept beside the
# build of scripts/build-qt-windows.sh, and its version; and zlib's, whose static library
# comes from a Debian package.
png=$(cache_value PNG_PNG_INCLUDE_DIR)
png=${png%/include}
png_source=${png%-mingw64}-source
libpng=$(find "$png_source" -mindepth 1 -maxdepth 1 -type d -name 'libpng1.6-*' 2>/dev/null |
  head -n 1)
png_dsc=$(find "$png_source" -mindepth 1 -maxdepth 1 -name 'libpng1.6_*.dsc' 2>/dev/null |
  head -n 1)
if [[ -z "$libpng" || -z "$png_dsc" ]]; then
  echo "The libpng source tree is missing from $png_source: scripts/build-qt-windows.sh" >&2
  echo "unpacks it there (remove $png to have it build libpng again)." >&2
  exit 1
fi
png_source_version=$(sed -n 's/^Version: //p' "$png_dsc")
png_version=$(sed -n 's/^#define PNG_LIBPNG_VER_STRING "\(.*\)"/\1/p' "$png/include/png.h")
zlib_library=$(realpath "$(cache_value ZLIB_LIBRARY_RELEASE)")
zlib_package=$(dpkg-query -S "$zlib_library" | sed 's/:.*//' | head -n 1)
zlib_package_version=$(dpkg-query -W -f='${Version}' "$zlib_package")
zlib_version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' \
  "$(dirname "$zlib_library")/../include/zlib.h")

name=palimor-$version-windows-x64
bin=$build/bin
stage=$build/package/$name
debug_stage=$build/package/debug/$name
rm -rf "$build/package"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/licenses" \
  "$debug_stage/platforms" "$debug_stage/styles"

# Text files get CRLF line ends, as Notepad and other Windows programs expect them.
copy_text() {
  sed -e 's/\r$//' -e 's/$/\r/' -e '$a\' "$1" >"$2"
}

binaries=(palimor.exe palimor-cli.exe libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
  Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll)
# Each program and DLL without its debug information and its symbol table (together two
# thirds of their size); both go to FILE.debug in the debug archive, which the stripped
# file names in its .gnu_debuglink section, so that gdb finds it beside the file.
for file in "${binaries[@]}"; do
  cp "$bin/$file" "$stage/$file"
  "$objcopy" --only-keep-debug "$stage/$file" "$debug_stage/$file.debug"
  "$strip" --strip-all "$stage/$file"
  "$objcopy" --add-gnu-debuglink="$debug_stage/$file.debug" "$stage/$file"
done

copy_text Readme.txt "$stage/Readme.txt"
copy_text LICENSE "$stage/LICENSE.txt"

# The licences. Qt's own code is under the LGPL version 3, which adds its permissions to the
# GPL version 3. The third-party code inside the Qt DLLs is what the configuration in
# scripts/build-qt-windows.sh compiles in, as the symbol tables of the unstripped DLLs show
# (the source files they name, and the symbols of the code that Qt's files include):
# Qt6Widgets.dll and the two plugins hold none. Each of its texts is the file that the
# component's qt_attribution.json in Qt's source names; the MIME type database built into
# Qt6Core.dll, which has none, is freedesktop.org's shared-mime-info, under the GPL version 2
# or later. Debian's copyright file of the source package lists the holders of every file.
licences=$stage/licenses
while read -r target source; do
  if [[ ! -f "$qtbase/$source" ]]; then
    echo "The Qt source tree $qtbase has no $source." >&2
    exit 1
  fi
  copy_text "$qtbase/$source" "$licences/$target"
done <<'EOF'
LGPL-3.0.txt LICENSES/LGPL-3.0-only.txt
GPL-3.0.txt LICENSES/GPL-3.0-only.txt
GPL-2.0-or-later.txt LICENSES/GPL-2.0-or-later.txt
BSL-1.0.txt LICENSES/BSL-1.0.txt
qt6-base-copyright.txt debian/copyright
PCRE2.txt src/3rdparty/pcre2/LICENCE
PCRE2-sljit.txt src/3rdparty/pcre2/LICENCE-SLJIT
zlib.txt src/3rdparty/zlib/LICENSE
double-conversion.txt src/3rdparty/double-conversion/LICENSE
TinyCBOR.txt src/3rdparty/tinycbor/LICENSE
SHA-3-Keccak.txt src/3rdparty/sha3/CC0_LICENSE
SHA-3-brg_endian.txt src/3rdparty/sha3/BRG_ENDIAN_LICENSE
BLAKE2.txt src/3rdparty/blake2/COPYING
RFC6234-SHA.txt src/3rdparty/rfc6234/LICENSE
Easing-Equations.txt src/3rdparty/easing/LICENSE
SipHash.txt src/corelib/tools/LICENSE.siphash
Unicode.txt src/corelib/text/UNICODE_LICENSE.txt
FreeType.txt src/3rdparty/freetype/LICENSE.txt
FreeType-FTL.txt src/3rdparty/freetype/docs/FTL.TXT
FreeType-BDF.txt src/3rdparty/freetype/BDF-LICENSE.txt
FreeType-PCF.txt src/3rdparty/freetype/PCF-LICENSE.txt
HarfBuzz.txt src/3rdparty/harfbuzz-ng/COPYING
libpng.txt src/3rdparty/libpng/LICENSE
MD4C.txt src/3rdparty/md4c/LICENSE.md
Qt-image-scaling.txt src/gui/painting/QIMAGETRANSFORM_LICENSE.txt
Qt-X-region.txt src/gui/painting/XCONSORTIUM_LICENSE.txt
AGLFN.txt src/gui/text/AGLFN_LICENSE.txt
sRGB-colour-profile.txt src/3rdparty/icc/LICENSE.txt
EOF

# The version of a component, as its qt_attribution.json gives it.
attribution_version() {
  sed -n 's/^ *"Version": "\([^"+]*\).*/\1/p' "$qtbase/src/3rdparty/$1/qt_attribution.json" |
    head -n 1
}
freetype_year=$(sed -n 's/.*Copyright (C) [0-9]*-\([0-9]*\) by.*/\1/p' \
  "$qtbase/src/3rdparty/freetype/include/freetype/freetype.h" | head -n 1)

# The MinGW runtime DLLs and their licences, from the copyright files of the Debian packages
# that hold them: the GCC runtime library exception of libstdc++ and libgcc (with the GPL
# version 3 above), the LGPL version 2.1 of libgcc's soft-float code, and the parts of
# MinGW-w64's file that cover its runtime (linked into every program and DLL here) and
# winpthreads.
debian_package() { # DLL: the package that holds the file the build copied
  local packages path
  while IFS= read -r line; do
    packages=${line%%: *}
    path=${line#*: }
    if cmp -s "$path" "$bin/$1"; then
      echo "${packages%%,*}"
      return
    fi
  done < <(dpkg-query -S "*/$1" 2>/dev/null | grep -v '^diversion ')
  echo "No Debian package holds the $1 of $bin." >&2
  exit 1
}
gcc_package=$(debian_package libstdc++-6.dll)
mingw_package=$(debian_package libwinpthread-1.dll)
gcc_package_version=$(dpkg-query -W -f='${Version}' "$gcc_package")
mingw_package_version=$(dpkg-query -W -f='${Version}' "$mingw_package")
gcc_copyright=/usr/share/doc/$gcc_package/copyright
mingw_copyright=/usr/share/doc/$mingw_package/copyright

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
exception=$scratch/exception.txt
sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/requirements of the license of GCC\.$/p' \
  "$gcc_copyright" >"$exception"
if ! grep -q '^Version 3.1, 31 March 2009$' "$exception"; then
  echo "$gcc_copyright holds no GCC runtime library exception, version 3.1." >&2
  exit 1
fi
copy_text "$exception" "$licences/GCC-runtime-library-exception.txt"
copy_text /usr/share/common-licenses/LGPL-2.1 "$licences/LGPL-2.1.txt"
copy_text packaging/windows/fast_float-and-Ryu.txt "$licences/fast_float-and-Ryu.txt"
copy_text "$libpng/LICENSE" "$licences/libpng1.6.txt"

# Prints a heading, then the paragraphs of a machine-readable Debian copyright file whose
# Files field names a path that matches Pattern (an extended regular expression), then the
# stand-alone License paragraphs that those name.
debian_copyright_part() {
  local heading=$1 pattern=$2 file=$3
  printf '%s\n\n' "$heading"
  awk -v pattern="$pattern" '
    function flush() {
      if (para != "" && files != "" && matches(files)) {
        chosen[++count] = para
        add_names(license)
      } else if (para != "" && files == "" && license != "") {
        standalone[++standalones] = para
        standalone_name[standalones] = license
      }
      para = ""; files = ""; license = ""; field = ""
    }
    function matches(list,   n, i, parts) {
      n = split(list, parts, /[ \t]+/)
      for (i = 1; i <= n; i++) if (parts[i] != "" && parts[i] ~ pattern) return 1
      return 0
    }
    function add_names(expression,   n, i, parts) {
      n = split(expression, parts, / and | or |, */)
      for (i = 1; i <= n; i++) named[parts[i]] = 1
    }
    /^[ \t]*$/ { flush(); next }
    {
      para = para $0 "\n"
      if ($0 ~ /^[ \t]/) {
        if (field == "Files") files = files " " $0
        next
      }
      field = $0; sub(/:.*/, "", field)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (field == "Files") files = value
      if (field == "License" && license == "") license = value
    }
    END {
      flush()
      for (i = 1; i <= count; i++) printf "%s%s", (i > 1 ? "\n" : ""), chosen[i]
      for (i = 1; i <= standalones; i++)
        if (standalone_name[i] in named) printf "\n%s", standalone[i]
    }' "$file"
}
part=$scratch/part.txt
debian_copyright_part "The MinGW-w64 runtime, parts of which every program and DLL here holds:
the paragraphs about it in the copyright file of Debian's package $mingw_package,
version $mingw_package_version." '^([*]|mingw-w64-crt/.*)$' "$mingw_copyright" >"$part"
copy_text "$part" "$licences/MinGW-w64-runtime.txt"
debian_copyright_part "winpthreads, MinGW-w64's POSIX threads library (libwinpthread-1.dll): the
paragraphs about it in the copyright file of Debian's package $mingw_package,
version $mingw_package_version." '^mingw-w64-libraries/winpthreads/([*]|include/.*|src/.*)$' \
  "$mingw_copyright" >"$part"
copy_text "$part" "$licences/winpthreads.txt"
debian_copyright_part "zlib, which palimor.exe and palimor-cli.exe hold for libpng: the paragraphs
about its library in the copyright file of Debian's package $zlib_package,
version $zlib_package_version." '^[*]$' "/usr/share/doc/$zlib_package/copyright" >"$part"
copy_text "$part" "$licences/zlib-mingw-w64.txt"
for file in MinGW-w64-runtime.txt winpthreads.txt zlib-mingw-w64.txt; do
  if ! grep -q '^License: ' "$licences/$file"; then
    echo "A Debian copyright file gave no licence for $file." >&2
    exit 1
  fi
done

cat >"$part" <<EOF
Licences of what comes with Palimor
===================================

Palimor itself is under the MIT License (..\\LICENSE.txt). The programs and DLLs beside it
hold the components below, each under the licence in the files named after it in this
folder.

Which file holds what
---------------------
palimor.exe                    Palimor's window, with libpng and zlib
palimor-cli.exe                Palimor's command line, with libpng and zlib
libstdc++-6.dll                GCC's C++ standard library, with Ryu and fast_float
libgcc_s_seh-1.dll             GCC's runtime library
libwinpthread-1.dll            MinGW-w64's winpthreads
Qt6Core.dll                    Qt Core, with PCRE2, zlib, double-conversion, TinyCBOR, SHA-3,
                               BLAKE2, RFC 6234 SHA, MD4, MD5, SHA-1, easing equations,
                               SipHash, Unicode data and freedesktop.org's MIME database
Qt6Gui.dll                     Qt GUI, with FreeType, HarfBuzz, libpng, MD4C, image scaling,
                               X region code, the AGLFN glyph list, the sRGB colour profile
Qt6Widgets.dll                 Qt Widgets
platforms\\qwindows.dll         Qt's Windows platform plugin
styles\\qwindowsvistastyle.dll  Qt's Windows Vista style
Every program and DLL also holds start-up code of the MinGW-w64 runtime and of GCC.

Licence files
-------------
LGPL-3.0.txt                   Qt $qt_version (Qt6Core, Qt6Gui, Qt6Widgets and the plugins): the
                               GNU LGPL version 3, which adds to the GPL version 3
GPL-3.0.txt                    the GNU GPL version 3, to which the LGPL adds; also of GCC's
                               runtime libraries, with the exception below
qt6-base-copyright.txt         the copyright holders and licences of every file of Qt's
                               source package qt6-base $qt_source_version, as Debian lists them
PCRE2.txt                      PCRE2 $(attribution_version pcre2), Qt's regular expressions (Qt6Core.dll)
PCRE2-sljit.txt                sljit, PCRE2's just-in-time compiler (Qt6Core.dll)
zlib.txt                       zlib $(attribution_version zlib) (Qt6Core.dll, used by Qt6Gui.dll too)
double-conversion.txt          double-conversion $(attribution_version double-conversion), Qt's number conversions (Qt6Core.dll)
TinyCBOR.txt                   TinyCBOR $(attribution_version tinycbor), Qt's CBOR reader and writer (Qt6Core.dll)
SHA-3-Keccak.txt               the Keccak code of Qt's SHA-3 hashes (Qt6Core.dll)
SHA-3-brg_endian.txt           brg_endian.h of Qt's SHA-3 hashes (Qt6Core.dll)
BLAKE2.txt                     BLAKE2, Qt's BLAKE2 hashes (Qt6Core.dll)
RFC6234-SHA.txt                the SHA-2 code of RFC 6234, Qt's SHA-384 and SHA-512
                               (Qt6Core.dll)
Easing-Equations.txt           Robert Penner's easing equations, Qt's easing curves
                               (Qt6Core.dll)
SipHash.txt                    SipHash, Qt's hashes of strings (Qt6Core.dll)
Unicode.txt                    the Unicode Character Database and the Unicode CLDR locale
                               data (Qt6Core.dll)
GPL-2.0-or-later.txt           freedesktop.org's MIME type database (shared-mime-info),
                               built into Qt6Core.dll
FreeType.txt                   FreeType $(attribution_version freetype), Qt's font engine, and Qt's
                               anti-aliasing rasterizer taken from it (Qt6Gui.dll)
FreeType-FTL.txt               the FreeType License, under which FreeType is used here
FreeType-BDF.txt               FreeType's BDF font driver (Qt6Gui.dll)
FreeType-PCF.txt               FreeType's PCF font driver (Qt6Gui.dll)
HarfBuzz.txt                   HarfBuzz $(attribution_version harfbuzz-ng), Qt's text shaping (Qt6Gui.dll)
libpng.txt                     libpng $(attribution_version libpng), Qt's PNG images (Qt6Gui.dll)
MD4C.txt                       MD4C $(attribution_version md4c), Qt's Markdown reader (Qt6Gui.dll)
Qt-image-scaling.txt           Qt's smooth image scaling, from imlib2 (Qt6Gui.dll)
Qt-X-region.txt                Qt's region code, from the X server (Qt6Gui.dll)
AGLFN.txt                      the Adobe Glyph List For New Fonts, in Qt's PDF writer
                               (Qt6Gui.dll)
sRGB-colour-profile.txt        the sRGB colour profile of Qt's PDF/A files (Qt6Gui.dll)
GCC-runtime-library-exception.txt
                               the GCC Runtime Library Exception 3.1 to the GPL of GCC's
                               runtime libraries (libstdc++-6.dll, libgcc_s_seh-1.dll)
LGPL-2.1.txt                   the GNU LGPL version 2.1, with unlimited permission to link,
                               of libgcc's soft-float code (libgcc_s_seh-1.dll)
fast_float-and-Ryu.txt         Ryu and fast_float (libstdc++-6.dll)
BSL-1.0.txt                    the Boost Software License 1.0, under which Ryu is used here
libpng1.6.txt                  libpng $png_version, Palimor's PNG pictures (palimor.exe,
                               palimor-cli.exe)
zlib-mingw-w64.txt             zlib $zlib_version, libpng's compression (palimor.exe,
                               palimor-cli.exe)
MinGW-w64-runtime.txt          the MinGW-w64 runtime (in every program and DLL)
winpthreads.txt                MinGW-w64's winpthreads (libwinpthread-1.dll)
The code of MD4, MD5 and SHA-1 in Qt6Core.dll is in the public domain.
Portions of this software are copyright (C) $freetype_year The FreeType Project
(www.freetype.org). All rights reserved.

Where the source is
-------------------
Qt $qt_version is built from Debian's source package qt6-base, version $qt_source_version,
with Debian's patches ("apt-get source qt6-base=$qt_source_version" on Debian 12), with the
MinGW-w64 cross compiler, by scripts/build-qt-windows.sh in Palimor's source. Its DLLs are
shared libraries: you may put your own build of Qt $qt_version in their place. The MinGW and
GCC runtime DLLs come from Debian's packages $gcc_package
($gcc_package_version) and $mingw_package ($mingw_package_version), built from
the source packages gcc-mingw-w64 and mingw-w64. libpng $png_version is built from Debian's
source package libpng1.6, version $png_source_version, with Debian's patches, and zlib
comes from Debian's package $zlib_package ($zlib_package_version), built from the
source package zlib; both are linked into the programs.
EOF
copy_text "$part" "$licences/README.txt"

archive=$build/$name.zip
debug_archive=$build/$name-debug.zip
rm -f "$archive" "$debug_archive"
(cd "$build/package" && cmake -E tar cf "../$name.zip" --format=zip "$name")
(cd "$build/package/debug" && cmake -E tar cf "../../$name-debug.zip" --format=zip "$name")
echo "$debug_archive"
echo "$archive"
