#!/usr/bin/env bash
# run.sh BUILD_DIR : the colour-image quantizer against pngquant (default and --nofs) and
# ImageMagick (-colors, with and without +dither) at 256, 32 and 16 colours, on the installed
# theme icons (48x48 non-symbolic Adwaita and hicolor application icons) composited over the
# bundled map's entry 0: mean ΔE76 and time per icon, with the same pictures and the 256x256
# Adwaita icons scaled to 64x64 and timed for the 2 ms goal; iconfrom as a whole process beside
# the peers' on the same pictures. BENCH_PICTURES limits the number of pictures (default all).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
bench=$build/bench/quantize/quantize_bench
[ -x "$bench" ] || { echo "no quantize_bench in $build (configure with ORVEX_BUILD_BENCH=ON)" >&2; exit 1; }
for tool in pngquant pnmtopng /usr/bin/convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
if ! /usr/bin/convert -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
  echo "/usr/bin/convert is not ImageMagick" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  find /usr/share/icons/Adwaita/48x48 -name '*.png' ! -name '*symbolic*'
  find /usr/share/icons/hicolor/48x48/apps -name '*.png' ! -name '*symbolic*'
} | LC_ALL=C sort | head -n "${BENCH_PICTURES:-100000}" >"$work/pictures"
{
  find /usr/share/icons/Adwaita/256x256 -name '*.png' ! -name '*symbolic*' | LC_ALL=C sort
  cat "$work/pictures"
} >"$work/timing"
"$bench" "$source_dir/data/system.map" "$work" "$work/timing" <"$work/pictures"

# deskbake with colour images beside its planar run (-planar), best of BENCH_RUNS (default 3):
# this machine's own applications, and a tree of one application per picture above (its Icon
# the picture's path, so SVG rendering and theme lookup stay out of the difference), at one
# thread and at deskbake's default count.
deskbake=$build/tools/deskbake/deskbake
runs=${BENCH_RUNS:-3}
tree=$work/tree
mkdir -p "$tree/share/applications" "$tree/home"
k=0
while read -r picture; do
  printf '[Desktop Entry]\nType=Application\nName=App %03d\nExec=true\nIcon=%s\n' "$k" "$picture" \
    >"$tree/share/applications/app$k.desktop"
  k=$((k + 1))
done <"$work/pictures"
time_deskbake() {  # "machine" or "tree", then deskbake's own arguments; prints the best seconds
  local where=$1 best=
  shift
  for _ in $(seq "$runs"); do
    rm -rf "$work/icons"
    local start=$EPOCHREALTIME
    if [ "$where" = tree ]; then
      env -i PATH=/usr/bin:/bin HOME="$tree/home" XDG_DATA_HOME="$tree/share" \
        XDG_DATA_DIRS="$tree/share" "$deskbake" -icondir "$work/icons" \
        -map "$source_dir/data/system.map" "$@" >/dev/null 2>"$work/deskbake.err"
    else
      "$deskbake" -icondir "$work/icons" -map "$source_dir/data/system.map" "$@" \
        >/dev/null 2>"$work/deskbake.err"
    fi || { echo "deskbake failed ($where $*):" >&2; cat "$work/deskbake.err" >&2; exit 1; }
    local t
    t=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
echo
echo "deskbake, colour images beside -planar (best of $runs; goal: colour <= 1.3 x planar)"
for case in "machine" "tree -threads 1" "tree"; do
  read -r where threads <<<"$case"
  planar=$(time_deskbake "$where" -planar $threads)
  colour=$(time_deskbake "$where" $threads)
  baked=$(sed -n 's/.* \([0-9]*\) icons\? baked.*/\1/p' "$work/deskbake.err")
  awk -v w="$where${threads:+ $threads}" -v n="$baked" -v p="$planar" -v c="$colour" 'BEGIN {
    printf "  %-16s %4d icons: planar %.3f s, colour %.3f s, ratio %.2f\n", w, n, p, c, c / p }'
done
