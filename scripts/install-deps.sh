#!/usr/bin/env bash
# Installs the Debian packages that building and testing Palimor need, when they are missing.
# Usage: scripts/install-deps.sh [--fuzz]   (--fuzz adds clang and its fuzzer runtime)
#        scripts/install-deps.sh --only PACKAGE...   (those packages instead, for the other
#        scripts' own needs)
set -euo pipefail

# libxcb1-dev: the window talks to X11 window managers through xcb. xvfb, openbox and
# x11-utils: the test of the dialogs' frames under a window manager on a virtual display.
# libpng-dev: the core's PNG pictures (with zlib).
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libpng-dev qt6-base-dev
  qt6-qpa-plugins libxcb1-dev xvfb openbox x11-utils)
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
elif [[ "${1:-}" == "--only" ]]; then
  packages=("${@:2}")
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not installed. Run this as root, or install" >&2
    echo "them as root yourself: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
