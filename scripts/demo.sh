#!/usr/bin/env bash
# demo.sh [--stay] [BUILD_DIR] : the launcher on a desktop, end to end.
#   Bakes the icons of data/demo.conf from the applications' own pictures in Debian's icon themes
#   (data/demo-icons) with the freshly built iconfrom: colour images with palettes of their own,
#   beside planar images for the bundled 8-colour system.map; runs the stand-in window manager
#   wmhost with system.map as its icon palette, as a real window manager would, and runicons, on
#   the user's display or, when DISPLAY is unset, on a private Xvfb; activates the xclock icon through wmhost's control FIFO, waits
#   for the clock's window (placed beside the icons) to be drawn, and saves a screenshot of the
#   desktop as a PNG, and the same desktop on an 8-bit PseudoColor Xvfb of its own
#   (desktop-8bit.png); then ends everything it started. With --stay it keeps the desktop up after
#   that until Ctrl-C (double-click the icons).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
stay=0
if [ "${1:-}" = "--stay" ]; then stay=1; shift; fi
build=${1:-build}
build=$(cd "$build" && pwd)

wmhost=$build/tools/wmhost/wmhost
runicons=$build/launcher/runicons
iconfrom=$build/tools/iconfrom/iconfrom
for f in "$wmhost" "$runicons" "$iconfrom" "$build/data/icons/def_tool.info"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; build first (make build)" >&2
    exit 1
  fi
done

# First the converter on its own: one icon baked from a bundled picture, and what it holds.
BUILD_DIR=$build scripts/demo-iconbake.sh
echo

out=$build/demo
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-demo-XXXXXX")
wm_pid=

finish() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
  xvfb_stop
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

# Polls for a condition, at most $1 seconds.
wait_until() {
  local seconds=$1
  shift
  local tries=$((seconds * 20))
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

# The icons: every picture at 48x48 over the background (map entry 0), baked by iconfrom with the
# bundled map: planar images reduced to its 8 colours (dithered) for readers without colour
# support, and colour images of the picture's own colours that runicons draws. The default icons
# are the build's, planar, made for this very map.
icon_size=48
icons=$out/icons
map=data/system.map
rm -rf "$icons"
mkdir -p "$icons"
cp "$build"/data/icons/def_*.info "$icons/"
baked=0
while read -r icon type picture; do
  case "$icon" in '' | '#'*) continue ;; esac
  source_picture=/usr/share/icons/$picture
  if [ ! -r "$source_picture" ]; then
    echo "demo: $source_picture is missing (scripts/install-deps.sh installs it);" \
      "$icon gets the default tool icon" >&2
    continue
  fi
  "$iconfrom" -type "$type" -fs -size "$icon_size" -map "$map" "$source_picture" >"$icons/$icon"
  baked=$((baked + 1))
done <data/demo-icons
echo "demo: baked $baked icons with colour images into $icons; the icon palette is $map" \
  "($(pnmfile "$map" | sed 's/.*, \([0-9]*\) by \([0-9]*\).*/\1 \2/' | awk '{ print $1 * $2 }') colours)"

if [ -z "${DISPLAY:-}" ]; then
  xvfb_start 1024x768x24 "$work/xvfb.err" || { echo "demo: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=$XVFB_DISPLAY
  echo "demo: started Xvfb on $DISPLAY"
else
  echo "demo: using your display $DISPLAY"
fi

config=$(cat data/demo.conf)
icon_count=$(grep -c '^(' data/demo.conf)
control=$work/control
mkfifo "$control"
"$wmhost" -icondir "$icons" -map "$map" -log "$work/commands.log" -control "$control" \
  -- "$runicons" "$config" >"$work/wmhost.out" 2>"$work/wmhost.err" &
wm_pid=$!
# Held open for writing so that wmhost never sees the FIFO's end between control lines.
exec 4<>"$control"

all_mapped() { [ "$(grep -c '^mapped ' "$work/wmhost.out")" -ge "$icon_count" ]; }
if ! wait_until 30 all_mapped; then
  echo "demo: the icons did not all appear" >&2
  cat "$work/wmhost.out" "$work/wmhost.err" >&2
  exit 1
fi
echo "demo: runicons put $icon_count icons on the desktop:"
sed -n 's/^mapped /  /p' "$work/wmhost.out"

# One activation: the xclock icon, as a double click does. Its command opens a window, which
# wmhost places right of the icons; the screenshot waits until the clock has drawn its face.
echo "activate xclock" >&4
placed() { grep -q '^placed window=' "$work/wmhost.out"; }
# Under a window manager of the user's own, that one places the window: it is found by its name.
named() { xwininfo -name xclock >/dev/null 2>&1; }
if grep -q 'another window manager' "$work/wmhost.err"; then
  wait_until 20 named || { echo "demo: activating the xclock icon opened no window" >&2; exit 1; }
  window=$(xwininfo -name xclock | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  where=""
elif wait_until 20 placed; then
  window=$(sed -n 's/^placed window=\(0x[0-9a-f]*\).*/\1/p' "$work/wmhost.out" | head -n 1)
  where=$(sed -n "s/^placed window=$window / at /p" "$work/wmhost.out")
else
  echo "demo: activating the xclock icon opened no window" >&2
  cat "$work/wmhost.err" >&2
  exit 1
fi
drawn() { [ "$(xwd -id "$window" -silent 2>/dev/null | xwdtopnm 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l)" -ge 2 ]; }
if ! wait_until 20 drawn; then
  echo "demo: the window $window of xclock stayed blank" >&2
  exit 1
fi
echo "demo: activated the xclock icon; its command opened the window $window$where"

mkdir -p "$out"
png=$out/desktop.png
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$png" 2>/dev/null
echo "demo: screenshot of the desktop: $png"

if [ "$stay" = 1 ]; then
  echo "demo: the desktop stays up; double-click an icon to run its command, Ctrl-C to end"
  wait "$wm_pid" || true
  wm_pid=
  exit 0
fi

# The clock goes with the desktop, also on a display of the user's own.
xkill -id "$window" >/dev/null 2>&1 || true
echo "quit" >&4
status=0
wait "$wm_pid" || status=$?
wm_pid=
echo "demo: runicons ended with status $status when the window manager closed its pipes"

# The same desktop on an 8-bit PseudoColor screen of its own: one palette planned for all the
# icons in part of the 256 cells, the rest left for the applications.
desktop_8bit() {
  xvfb_start 1024x768x8 "$work/xvfb8.err" || return 1
  trap xvfb_stop EXIT
  local control8=$work/control8
  mkfifo "$control8"
  DISPLAY=$XVFB_DISPLAY "$wmhost" -icondir "$icons" -map "$map" -log "$work/commands8.log" \
    -control "$control8" -- "$runicons" "$config" >"$work/wmhost8.out" 2>"$work/wmhost8.err" &
  local pid=$!
  exec 5<>"$control8"
  mapped8() { [ "$(grep -c '^mapped ' "$work/wmhost8.out")" -ge "$icon_count" ]; }
  if ! wait_until 30 mapped8; then
    echo "demo: the icons did not all appear on the 8-bit screen" >&2
    cat "$work/wmhost8.err" >&2
    kill "$pid" 2>/dev/null
    return 1
  fi
  DISPLAY=$XVFB_DISPLAY xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out/desktop-8bit.png" 2>/dev/null
  echo "quit" >&5
  wait "$pid"
}
if (desktop_8bit); then
  echo "demo: screenshot of the same desktop on an 8-bit PseudoColor screen: $out/desktop-8bit.png"
else
  status=1
fi

echo; scripts/demo-applications.sh "$build" || status=1
exit "$status"
