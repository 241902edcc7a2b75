#!/usr/bin/env bash
# Checks the unpacked Windows release archive that scripts/package-windows.sh makes: its
# Readme.txt (CRLF line ends, titled with the version of the project() line, saying how to
# start the programs and which Windows they need), LICENSE.txt, the licence texts in
# licenses/ and the list there of which DLL holds what, programs and DLLs without debug
# information, each naming its .debug file in the debug archive, and the 256-pixel icon.
# Reports every fault it finds, then fails if there was one.
# Usage: scripts/check-windows-archive.sh UNPACKED_FOLDER DEBUG_ARCHIVE
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
folder=$(realpath "$1")
debug_archive=$(realpath "$2")
objdump=x86_64-w64-mingw32-objdump
objcopy=x86_64-w64-mingw32-objcopy
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")

faults=0
fault() {
  echo "The Windows archive: $*" >&2
  faults=$((faults + 1))
}

# Whether every line of File ends with CR LF, the last one too.
crlf_lines() {
  [[ -s "$1" ]] && ! grep -q -v $'\r$' "$1" &&
    [[ $(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n') == 0d0a ]]
}

# Readme.txt and LICENSE.txt: the repository's files with CRLF line ends.
for pair in Readme.txt:Readme.txt LICENSE.txt:LICENSE; do
  file=$folder/${pair%%:*}
  if [[ ! -f "$file" ]]; then
    fault "${pair%%:*} is missing"
    continue
  fi
  crlf_lines "$file" || fault "${pair%%:*} does not end every line with CR LF"
  tr -d '\r' <"$file" | cmp -s - "$repo/${pair#*:}" ||
    fault "${pair%%:*} is not the repository's ${pair#*:}"
done
if [[ -f "$folder/Readme.txt" ]]; then
  title=$(head -n 1 "$folder/Readme.txt" | tr -d '\r')
  [[ $title == "Palimor $version" ]] ||
    fault "Readme.txt is titled \"$title\", not \"Palimor $version\""
  for phrase in "double-click palimor.exe" "command prompt" "palimor-cli.exe" \
    "64-bit Windows 10 or later"; do
    grep -q -F "$phrase" "$folder/Readme.txt" || fault "Readme.txt does not say \"$phrase\""
  done
fi

# The licence texts, each with a phrase that shows it is the right one, and the list.
licences=$folder/licenses
while IFS='|' read -r file phrase; do
  if [[ ! -s "$licences/$file" ]]; then
    fault "licenses/$file is missing"
    continue
  fi
  crlf_lines "$licences/$file" || fault "licenses/$file does not end every line with CR LF"
  grep -q -F "$phrase" "$licences/$file" || fault "licenses/$file does not say \"$phrase\""
done <<'EOF'
README.txt|Which file holds what
LGPL-3.0.txt|GNU LESSER GENERAL PUBLIC LICENSE
GPL-3.0.txt|GNU GENERAL PUBLIC LICENSE
GPL-2.0-or-later.txt|Version 2, June 1991
BSL-1.0.txt|Boost Software License - Version 1.0
qt6-base-copyright.txt|Upstream-Name: qtbase
PCRE2.txt|PCRE2 LICENCE
PCRE2-sljit.txt|Zoltan Herczeg
zlib.txt|Jean-loup Gailly
double-conversion.txt|the V8 project authors
TinyCBOR.txt|Intel Corporation
SHA-3-Keccak.txt|CREATIVE COMMONS CORPORATION
SHA-3-brg_endian.txt|Brian Gladman
BLAKE2.txt|CC0 1.0 Universal
RFC6234-SHA.txt|IETF Trust
Easing-Equations.txt|Robert Penner
SipHash.txt|CC0 1.0 Universal
Unicode.txt|UNICODE, INC. LICENSE AGREEMENT
FreeType.txt|FREETYPE LICENSES
FreeType-FTL.txt|The FreeType Project LICENSE
FreeType-BDF.txt|Francesco Zappa Nardelli
FreeType-PCF.txt|Francesco Zappa Nardelli
HarfBuzz.txt|HarfBuzz is licensed under the so-called "Old MIT" license
libpng.txt|PNG Reference Library License
MD4C.txt|Martin Mitáš
Qt-image-scaling.txt|Imlib2
Qt-X-region.txt|X Consortium
AGLFN.txt|Adobe Systems
sRGB-colour-profile.txt|International Color Consortium
GCC-runtime-library-exception.txt|GCC RUNTIME LIBRARY EXCEPTION
LGPL-2.1.txt|GNU LESSER GENERAL PUBLIC LICENSE
fast_float-and-Ryu.txt|Copyright (c) 2021 The fast_float authors
libpng1.6.txt|PNG Reference Library License
zlib-mingw-w64.txt|License: Zlib
MinGW-w64-runtime.txt|License: ZPL-2.1
winpthreads.txt|Files: mingw-w64-libraries/winpthreads/*
EOF

binaries=(palimor.exe palimor-cli.exe libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
  Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll)
for file in "${binaries[@]}"; do
  [[ -f "$folder/$file" ]] || fault "$file is missing"
done
if [[ -f "$licences/README.txt" ]]; then
  # Every program and DLL of the archive has its line in the list, every file of the folder
  # is named there, and every file named there is in the folder.
  list=$(tr -d '\r' <"$licences/README.txt")
  while read -r file; do
    grep -q -F -x -e "$(echo "$file" | tr / '\\')" <<<"$(cut -d ' ' -f 1 <<<"$list")" ||
      fault "licenses/README.txt does not say what $file holds"
  done < <(cd "$folder" && find . -type f \( -name '*.exe' -o -name '*.dll' \) | sed 's|^\./||')
  while read -r file; do
    [[ $file == README.txt ]] && continue
    grep -q -F -x -e "$file" <<<"$(cut -d ' ' -f 1 <<<"$list")" ||
      fault "licenses/README.txt does not name licenses/$file"
  done < <(ls "$licences")
  while read -r file; do
    [[ -f "$licences/$file" ]] || fault "licenses/README.txt names $file, which is missing"
  done < <(grep -o -E '^[^ ]+\.txt' <<<"$list")
fi

# No debug information in the programs and DLLs: it is in the debug archive, one FILE.debug
# for each, which the file names in its .gnu_debuglink section.
debug=$(mktemp -d)
trap 'rm -rf "$debug"' EXIT
cmake -E chdir "$debug" cmake -E tar xf "$debug_archive"
debug_folder=$debug/$(basename "$folder")
while read -r file; do
  sections=$("$objdump" -h "$folder/$file" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
  if grep -q '^\.debug' <<<"$sections"; then
    fault "$file holds debug information ($(grep '^\.debug' <<<"$sections" | tr '\n' ' '))"
  fi
  rm -f "$debug/link"
  "$objcopy" --dump-section .gnu_debuglink="$debug/link" "$folder/$file" "$debug/copy" \
    2>/dev/null || true
  # The section holds the name, ended by a zero byte, then the file's CRC-32.
  link= wanted=$(basename "$file").debug
  [[ -f "$debug/link" ]] && link=$(tr '\0' '\n' <"$debug/link" | head -n 1)
  [[ $link == "$wanted" ]] || fault "$file does not name $wanted"
  [[ -s "$debug_folder/$file.debug" ]] || fault "the debug archive has no $file.debug"
done < <(cd "$folder" && find . -type f \( -name '*.exe' -o -name '*.dll' \) | sed 's|^\./||')
if [[ -f "$debug_folder/palimor.exe.debug" ]] &&
  ! "$objdump" -h "$debug_folder/palimor.exe.debug" | grep -q ' \.debug_info '; then
  fault "palimor.exe.debug holds no .debug_info"
fi

# The icon file has a 256-pixel image (stored as width and height 0), which is PNG data of
# 256 x 256 pixels, and palimor.exe carries it among its resources.
ico=$repo/src/app/resources/palimor.ico
bytes() { # File Offset Count: the bytes as unsigned numbers, little-endian for Count 2 or 4
  od -An -v --endian=little -j "$2" -N "$3" -t "u$3" "$1" | tr -d ' '
}
hex() {
  od -An -v -tx1 | tr -d ' \n'
}
found=no
count=$(bytes "$ico" 4 2)
for ((i = 0; i < count; i++)); do
  entry=$((6 + 16 * i))
  if [[ $(bytes "$ico" "$entry" 1) == 0 && $(bytes "$ico" $((entry + 1)) 1) == 0 ]]; then
    size=$(bytes "$ico" $((entry + 8)) 4)
    offset=$(bytes "$ico" $((entry + 12)) 4)
    image=$(tail -c +$((offset + 1)) "$ico" | head -c "$size" | hex)
    # The PNG signature, the IHDR chunk's length and type, then width and height 256.
    if [[ $image == 89504e470d0a1a0a0000000d4948445200000100000001* ]]; then
      found=yes
      if [[ -f "$folder/palimor.exe" ]] && ! hex <"$folder/palimor.exe" | grep -q -F "$image"; then
        fault "palimor.exe does not carry the 256-pixel icon"
      fi
    fi
  fi
done
[[ $found == yes ]] || fault "src/app/resources/palimor.ico has no 256-pixel PNG image"

if ((faults > 0)); then
  echo "The Windows archive: $faults faults." >&2
  exit 1
fi
echo "The archive holds Readme.txt, LICENSE.txt, the licences and their list, programs and DLLs"
echo "without debug information (which is in the debug archive), and the 256-pixel icon."
