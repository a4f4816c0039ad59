#!/usr/bin/env bash
# demo.sh [--stay] [BUILD_DIR] : the launcher on a desktop, end to end.
#   Runs the stand-in window manager wmhost with runicons and data/demo.conf (icons baked from
#   the bundled pictures by the build), on the user's display or, when DISPLAY is unset, on a
#   private Xvfb; saves a screenshot of the desktop as a PNG; activates the "Demo" icon through
#   wmhost's control FIFO and shows that its command ran; then ends everything it started.
#   With --stay it keeps the desktop up after that until Ctrl-C (double-click the icons).
set -euo pipefail
cd "$(dirname "$0")/.."
stay=0
if [ "${1:-}" = "--stay" ]; then stay=1; shift; fi
build=${1:-build}
build=$(cd "$build" && pwd)

wmhost=$build/tools/wmhost/wmhost
runicons=$build/launcher/runicons
icons=$build/data/icons
for f in "$wmhost" "$runicons" "$icons/def_tool.info"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; build first (make build)" >&2
    exit 1
  fi
done

# First the converter on its own: one icon baked from a bundled picture, and what it holds.
BUILD_DIR=$build scripts/demo-iconbake.sh
echo

out=$build/demo
mkdir -p "$out"
work=$(mktemp -d /tmp/orvex-demo-XXXXXX)
export ORVEX_DEMO_DIR=$work
xvfb_pid=
wm_pid=

finish() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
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

if [ -z "${DISPLAY:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 800x600x24 2>"$work/xvfb.err")
  xvfb_pid=$!
  read -r -t 30 number <&3 || { echo "demo: Xvfb did not start" >&2; cat "$work/xvfb.err" >&2; exit 1; }
  export DISPLAY=:$number
  echo "demo: started Xvfb on $DISPLAY"
else
  echo "demo: using your display $DISPLAY"
fi

config=$(cat data/demo.conf)
icon_count=$(grep -c '^(' data/demo.conf)
control=$work/control
mkfifo "$control"
"$wmhost" -icondir "$icons" -map data/system.map -log "$work/commands.log" -control "$control" \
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

png=$out/desktop.png
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$png" 2>/dev/null
echo "demo: screenshot of the desktop: $png"

echo "activate Demo" >&4
activated() { [ -s "$work/activated" ]; }
if ! wait_until 20 activated; then
  echo "demo: activating the Demo icon ran nothing" >&2
  cat "$work/wmhost.err" >&2
  exit 1
fi
echo "demo: activated the Demo icon; its command wrote: $(cat "$work/activated")"

if [ "$stay" = 1 ]; then
  echo "demo: the desktop stays up; double-click an icon to run its command, Ctrl-C to end"
  wait "$wm_pid" || true
  wm_pid=
  exit 0
fi

echo "quit" >&4
status=0
wait "$wm_pid" || status=$?
wm_pid=
echo "demo: runicons ended with status $status when the window manager closed its pipes"
echo; scripts/demo-applications.sh "$build" || status=1
exit "$status"
