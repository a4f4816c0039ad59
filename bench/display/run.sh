#!/usr/bin/env bash
# run.sh BUILD_DIR : icon rendering through XPutPixel and through the direct store, side by side,
# on a 24-bit and an 8-bit Xvfb started here (and stopped by their process ids).
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
bench="$build/bench/display/display_bench"
[ -x "$bench" ] || { echo "run.sh: $bench is not built" >&2; exit 1; }

xvfb_pid=
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
}
trap stop_xvfb EXIT

for depth in 24 8; do
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "640x480x$depth" 3>"$fifo" 2>/dev/null &
  xvfb_pid=$!
  read -r -t 30 number <"$fifo" || { rm -f "$fifo"; echo "run.sh: Xvfb did not start" >&2; exit 1; }
  rm -f "$fifo"
  echo "-- Xvfb :$number, ${depth}-bit screen"
  DISPLAY=":$number" "$bench"
  stop_xvfb
done
