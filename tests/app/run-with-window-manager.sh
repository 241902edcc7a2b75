#!/usr/bin/env bash
# Runs a test program ("$@") on Qt's X11 platform, on a virtual display (Xvfb) with the
# Openbox window manager, which draws the frames of the windows as it likes. Exits 77,
# which CTest reports as skipped, when Xvfb, Openbox or xprop is not installed.
set -euo pipefail
for program in Xvfb openbox xprop; do
  if ! command -v "$program" >/dev/null; then
    echo "$program is not installed (Debian packages xvfb, openbox, x11-utils): skipped"
    exit 77
  fi
done

# Openbox's own files (its configuration, its cache) go to a folder of this run.
work=$(mktemp -d)
xvfb=
openbox=
cleanup() {
  [[ -n $openbox ]] && kill "$openbox" 2>/dev/null
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3< <(exec Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>&1 2>/dev/null)
xvfb=$!
read -r -t 30 display <&3
export DISPLAY=:$display
XDG_CONFIG_HOME=$work XDG_CACHE_HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 &
openbox=$!
# Qt learns what the window manager supports when it connects: the program starts once the
# manager has announced itself on the root window.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
QT_QPA_PLATFORM=xcb "$@"
