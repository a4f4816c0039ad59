#!/usr/bin/env bash
# run.sh BUILD_DIR : times iconbake against netpbm's pnmremap and ImageMagick's convert -remap on
# a 2000x2000 picture with a 256-colour map, with and without Floyd-Steinberg, and reports the
# peak memory of iconbake. Goals: iconbake at most 1/10 of ImageMagick's time and 1/40 of
# pnmremap's in both modes, peak memory at most 35 MiB.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
iconbake=$build/converter/iconbake
convert=/usr/bin/convert
runs=${BENCH_RUNS:-3}
work=$build/bench/converter
mkdir -p "$work"

[ -x "$iconbake" ] || { echo "no iconbake in $build" >&2; exit 1; }
for tool in pnmremap pnmcolormap pamscale pnmfile /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
if ! "$convert" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
  echo "$convert is not ImageMagick" >&2
  exit 1
fi

picture=$work/picture.ppm
map=$work/map256.ppm
if [ ! -s "$picture" ]; then
  "$convert" -seed 7 -size 2000x2000 plasma:fractal -depth 8 "ppm:$picture"
fi
if [ ! -s "$map" ]; then
  # Median cut on a reduced copy: the same kind of map, in a second instead of half a minute.
  pamscale -reduce 4 "$picture" 2>/dev/null | pnmcolormap 256 2>/dev/null > "$map.tmp"
  mv "$map.tmp" "$map"
fi
colours=$(pnmfile "$map" | sed 's/.*, \([0-9]*\) by \([0-9]*\).*/\1x\2/')

# Best wall time of N runs of a command, in seconds.
best_of() {
  local n=$1; shift
  local best=""
  for _ in $(seq "$n"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}

peak_kib() {
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1
}

echo "picture: 2000x2000 plasma ($picture), map: ${colours} pixels ($map), best of $runs runs"
ib_nofs=$(best_of "$runs" "$iconbake" -nofs -map "$map" "$picture")
ib_fs=$(best_of "$runs" "$iconbake" -fs -map "$map" "$picture")
im_nofs=$(best_of "$runs" "$convert" "$picture" -dither None -remap "$map" "ppm:/dev/null")
im_fs=$(best_of "$runs" "$convert" "$picture" -dither FloydSteinberg -remap "$map" "ppm:/dev/null")
# pnmremap takes tens of seconds: one run each.
pr_nofs=$(best_of 1 pnmremap -nofs -mapfile="$map" "$picture")
pr_fs=$(best_of 1 pnmremap -fs -mapfile="$map" "$picture")
mem_nofs=$(peak_kib "$iconbake" -nofs -map "$map" "$picture")
mem_fs=$(peak_kib "$iconbake" -fs -map "$map" "$picture")

awk -v ibn="$ib_nofs" -v ibf="$ib_fs" -v imn="$im_nofs" -v imf="$im_fs" \
    -v prn="$pr_nofs" -v prf="$pr_fs" -v mn="$mem_nofs" -v mf="$mem_fs" 'BEGIN {
  printf "%-28s %12s %12s\n", "", "no dither", "Floyd-Steinberg"
  printf "%-28s %11.3fs %11.3fs\n", "iconbake", ibn, ibf
  printf "%-28s %11.3fs %11.3fs\n", "convert -remap (ImageMagick)", imn, imf
  printf "%-28s %11.3fs %11.3fs\n", "pnmremap -mapfile (netpbm)", prn, prf
  printf "%-28s %11.1fx %11.1fx   (goal >= 10x)\n", "ImageMagick / iconbake", imn / ibn, imf / ibf
  printf "%-28s %11.1fx %11.1fx   (goal >= 40x)\n", "pnmremap / iconbake", prn / ibn, prf / ibf
  printf "%-28s %9.1fMiB %9.1fMiB   (goal <= 35 MiB)\n", "iconbake peak memory", mn / 1024, mf / 1024
  ok = imn / ibn >= 10 && imf / ibf >= 10 && prn / ibn >= 40 && prf / ibf >= 40 && mn <= 35 * 1024 && mf <= 35 * 1024
  print ok ? "all goals met" : "GOAL MISSED"
}'
