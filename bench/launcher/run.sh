#!/usr/bin/env bash
# run.sh BUILD_DIR : start-up time and X round trips of runicons for 10 and 100 icons, and its
# start-up under wmhost for 1,000, 4,000 and 14,000 icons (time per icon shows the growth), and
# what 40 lines of an icon with a forged box add to the X server; then colour icons of a Debian
# icon theme against their planar images on 8-bit PseudoColor and 24-bit TrueColor screens: how
# faithful they look, the colormap cells left free, and how fast the desktop comes up.
set -euo pipefail
build=${1:-build}
bench="$build/bench/launcher/runicons_bench"
colour_bench="$build/bench/launcher/colour_desktop_bench"
for b in "$bench" "$colour_bench"; do
  if [ ! -x "$b" ]; then
    echo "run.sh: $b is not built (configure $build with -DORVEX_BUILD_BENCH=ON and the tests" \
      "on, then build the runicons_bench and colour_desktop_bench targets)" >&2
    exit 1
  fi
done
status=0
"$bench" || status=1
echo
"$colour_bench" || status=1
exit "$status"
