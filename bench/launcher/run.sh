#!/usr/bin/env bash
# run.sh BUILD_DIR : start-up time and X round trips of runicons for 10 and 100 icons, and its
# start-up under wmhost for 1,000, 4,000 and 14,000 icons (time per icon shows the growth), and
# what 40 lines of an icon with a forged box add to the X server.
set -euo pipefail
build=${1:-build}
bench="$build/bench/launcher/runicons_bench"
if [ ! -x "$bench" ]; then
  echo "run.sh: $bench is not built (configure $build with -DORVEX_BUILD_BENCH=ON and the tests" \
    "on, then build the runicons_bench target)" >&2
  exit 1
fi
exec "$bench"
