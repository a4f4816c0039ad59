#!/usr/bin/env bash
# run.sh BUILD_DIR : times iconbake on five kinds of 2000x2000 picture (a photo, plasma, a smooth
# gradient, random noise, a flat drawing), each with a 256- and a 16-colour map made from the
# picture, without and with Floyd-Steinberg, against ImageMagick's convert -remap, netpbm's
# pnmremap -mapfile and the I/O floor (reading the picture and writing an icon-sized file), and
# reports iconbake's peak memory. For dithering, which waits for one search per pixel, it sets
# what -fs adds per pixel beside the latency of the search alone (iconbake_search_latency) and
# the time per pixel the goals leave. The pictures and maps are cached under BUILD_DIR.
# BENCH_RUNS (default 3) runs of each command, best taken; a command whose run takes more than
# BENCH_SLOW seconds (default 2) is not run again, and pnmremap runs once.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
iconbake=$build/converter/iconbake
floor=$build/bench/converter/iconbake_io_floor
latency=$build/bench/converter/iconbake_search_latency
convert=/usr/bin/convert
runs=${BENCH_RUNS:-3}
slow=${BENCH_SLOW:-2}
export MAGICK_THREAD_LIMIT=${BENCH_MAGICK_THREADS:-8}
work=$build/bench/converter
mkdir -p "$work"

[ -x "$iconbake" ] || { echo "no iconbake in $build" >&2; exit 1; }
for tool in "$floor" "$latency"; do
  [ -x "$tool" ] || { echo "no $(basename "$tool") in $build (configure with ORVEX_BUILD_BENCH=ON)" >&2; exit 1; }
done
for tool in pnmremap pnmcolormap pamscale pnmfile /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
if ! "$convert" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
  echo "$convert is not ImageMagick" >&2
  exit 1
fi

size=2000x2000
kinds="photo plasma gradient noise drawing"
make_picture() {
  local kind=$1 out=$2
  case "$kind" in
    photo) "$convert" rose: -resize "$size!" -strip -depth 8 "ppm:$out" ;;
    plasma) "$convert" -seed 7 -size "$size" plasma:fractal -strip -depth 8 "ppm:$out" ;;
    gradient) "$convert" -size "$size" gradient: -type TrueColor -strip -depth 8 "ppm:$out" ;;
    noise) "$convert" -seed 7 -size "$size" xc: +noise Random -strip -depth 8 "ppm:$out" ;;
    drawing)
      "$convert" -size "$size" xc:'#aaaaaa' \
        -fill '#2040c0' -draw 'rectangle 100,100 900,700' \
        -fill '#e02020' -draw 'circle 1400,500 1400,900' \
        -fill '#20a040' -draw 'polygon 200,1900 1000,1100 1800,1900' \
        -fill black -draw 'rectangle 1200,1200 1900,1300' \
        -fill white -draw 'ellipse 500,1500 300,120 0,360' \
        -strip -depth 8 "ppm:$out" ;;
  esac
}
for kind in $kinds; do
  picture=$work/$kind.ppm
  if [ ! -s "$picture" ]; then
    make_picture "$kind" "$picture.tmp"
    mv "$picture.tmp" "$picture"
  fi
  for n in 256 16; do
    map=$work/$kind-$n.map
    if [ ! -s "$map" ]; then
      # Median cut on a reduced copy: the same kind of map, in a second instead of half a minute.
      pamscale -reduce 4 "$picture" 2>/dev/null | pnmcolormap "$n" 2>/dev/null > "$map.tmp"
      mv "$map.tmp" "$map"
    fi
  done
done

# Best wall time of N runs of a command, in seconds, its standard output going to the given file.
# Against the peers every command writes to /dev/null, so that all are timed on the conversion
# alone and none pays for storing its output (12 MB for the peers); against the I/O floor, iconbake
# and the floor both write a real file.
out=$work/out.tmp
best_of() {
  local n=$1 to=$2; shift 2
  local best="" start end t
  for _ in $(seq "$n"); do
    start=$EPOCHREALTIME
    "$@" >"$to" 2>/dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$EPOCHREALTIME
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')
    best=$(awk -v t="$t" -v b="$best" 'BEGIN { print (b == "" || t < b) ? t : b }')
    awk -v t="$t" -v s="$slow" 'BEGIN { exit !(t > s) }' && break
  done
  echo "$best"
}
peak_kib() {
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1
}

echo "2000x2000 pictures, maps by pamscale -reduce 4 | pnmcolormap N; best of $runs runs" \
  "(pnmremap, and runs over ${slow}s: 1); ImageMagick on $MAGICK_THREAD_LIMIT threads"
results=$work/results.txt
: > "$results"
for kind in $kinds; do
  picture=$work/$kind.ppm
  for n in 256 16; do
    map=$work/$kind-$n.map
    colours=$(pnmfile "$map" | sed 's/.*, \([0-9]*\) by \([0-9]*\).*/\1 \2/' | awk '{ print $1 * $2 }')
    ib_nofs=$(best_of "$runs" /dev/null "$iconbake" -nofs -map "$map" "$picture")
    ib_fs=$(best_of "$runs" /dev/null "$iconbake" -fs -map "$map" "$picture")
    file_nofs=$(best_of "$runs" "$out" "$iconbake" -nofs -map "$map" "$picture")
    icon_bytes=$(stat -c %s "$out")
    file_fs=$(best_of "$runs" "$out" "$iconbake" -fs -map "$map" "$picture")
    io=$(best_of "$runs" "$out" "$floor" "$picture" "$icon_bytes")
    im_nofs=$(best_of "$runs" /dev/null "$convert" "$picture" -dither None -remap "ppm:$map" ppm:-)
    im_fs=$(best_of "$runs" /dev/null "$convert" "$picture" -dither FloydSteinberg -remap "ppm:$map" ppm:-)
    pr_nofs=$(best_of 1 /dev/null pnmremap -nofs -mapfile="$map" "$picture")
    pr_fs=$(best_of 1 /dev/null pnmremap -fs -mapfile="$map" "$picture")
    mem_nofs=$(peak_kib "$iconbake" -nofs -map "$map" "$picture")
    mem_fs=$(peak_kib "$iconbake" -fs -map "$map" "$picture")
    search_ns=$("$latency" "$map" "$picture")
    echo "$kind $n $colours $ib_nofs $ib_fs $im_nofs $im_fs $pr_nofs $pr_fs $io $mem_nofs $mem_fs" \
      "$file_nofs $file_fs $search_ns" >> "$results"
  done
done
rm -f "$out"

# Goals: every ratio to ImageMagick <= 0.15 (photo, plasma, noise with 256 colours <= 0.05
# without dithering, <= 0.07 with it; with dithering every 16-colour map <= 0.10), to pnmremap
# <= 0.10, to the I/O floor <= 8 without dithering and <= 30 with it; memory <= 12 MiB.
awk -v pixels="$(echo "$size" | tr x '*' | bc)" '
function mark(v, goal) { if (v > goal) { missed++; return "!" } return " " }
BEGIN {
  printf "%-15s %10s %10s | %15s | %15s | %15s | %11s\n", "picture, map", "iconbake", "-fs", \
    "/ ImageMagick", "/ pnmremap", "/ I/O floor", "peak MiB"
}
{
  kind = $1; n = $2; ibn = $4; ibf = $5; imn = $6; imf = $7; prn = $8; prf = $9; io = $10
  hard = n == 256 && (kind == "photo" || kind == "plasma" || kind == "noise")
  strict = hard ? 0.05 : 0.15
  strict_fs = hard ? 0.07 : n == 16 ? 0.10 : 0.15
  printf "%-15s %9.3fs %9.3fs | %6.3f%s %6.3f%s | %6.3f%s %6.3f%s | %6.1f%s %6.1f%s | %4.1f%s %4.1f%s\n", \
    kind ", " $3, ibn, ibf, \
    ibn / imn, mark(ibn / imn, strict), ibf / imf, mark(ibf / imf, strict_fs), \
    ibn / prn, mark(ibn / prn, 0.10), ibf / prf, mark(ibf / prf, 0.10), \
    $13 / io, mark($13 / io, 8), $14 / io, mark($14 / io, 30), \
    $11 / 1024, mark($11, 12 * 1024), $12 / 1024, mark($12, 12 * 1024)
  # Dithering waits for one search per pixel: what it adds per pixel to the plain conversion,
  # beside the search alone in such a chain and what the tighter of its two peer goals leaves.
  allowed = imf * strict_fs; if (prf * 0.10 < allowed) allowed = prf * 0.10
  budget = budget sprintf("%-15s %8.1f ns %8.1f ns %8.1f ns\n", kind ", " $3, \
    (ibf - ibn) * 1e9 / pixels, $15, (allowed - ibn) * 1e9 / pixels)
  times = times sprintf("%-15s ImageMagick %6.3fs %6.3fs  pnmremap %7.3fs %7.3fs  I/O floor %6.4fs" \
    "  iconbake to a file %6.3fs %6.3fs\n", kind ", " $3, imn, imf, prn, prf, io, $13, $14)
}
END {
  printf "\npeer times (no dither, Floyd-Steinberg):\n%s", times
  print "(iconbake times and the peer ratios: every output to /dev/null; the floor ratios: iconbake and the"
  print " floor writing a file. Ratios: iconbake time / peer time, no dither then -fs; ! marks a missed goal:"
  print " ImageMagick <= 0.15, photo/plasma/noise with 256 colours <= 0.05 and with -fs <= 0.07, every"
  print " 16-colour map with -fs <= 0.10; pnmremap <= 0.10; floor <= 8 and <= 30; <= 12 MiB)"
  print "\ndithering per pixel: what -fs adds to the time without it; the search alone when each"
  print "waits for the one before (iconbake_search_latency); what the goals leave for it (the tighter"
  print "of ImageMagick and pnmremap, less the time without dithering):"
  printf "%-15s %11s %11s %11s\n%s", "picture, map", "-fs adds", "search", "goals leave", budget
  print missed ? missed " goals missed" : "all goals met"
}' "$results"
