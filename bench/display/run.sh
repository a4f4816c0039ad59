#!/usr/bin/env bash
# run.sh BUILD_DIR : icon rendering through XPutPixel and through the direct store, side by side,
# on a 24-bit and an 8-bit Xvfb started here (and stopped by their process ids).
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
bench="$build/bench/display/display_bench"
[ -x "$bench" ] || { echo "run.sh: $bench is not built" >&2; exit 1; }
source "$(dirname "$0")/../../scripts/xvfb.sh"
trap xvfb_stop EXIT

for depth in 24 8; do
  xvfb_start "640x480x$depth" || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
  echo "-- Xvfb $XVFB_DISPLAY, ${depth}-bit screen"
  DISPLAY=$XVFB_DISPLAY "$bench"
  xvfb_stop
done
