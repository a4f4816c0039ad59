#!/usr/bin/env bash
# run.sh BUILD_DIR : deskbake on a tree of 300 generated applications whose icons are real theme
# icons (names taken evenly from the installed Adwaita theme, which inherits hicolor; bitmaps
# where the theme has them at 64 pixels, SVG elsewhere): the first run at 1, 2 and 4 threads, on
# 4 processors (taskset), and a second run with nothing changed, against the goals (first run
# <= 1 s on 4 cores, second run <= 100 ms) and against a shell loop that bakes the same
# pictures one process at a time (iconfrom, and ImageMagick's convert -resize -remap to a PPM
# picture). It also checks that the icons are the same bytes at every thread count.
# Then the icon theme: 100 applications whose icons are Papirus application icons, as Debian
# installs the theme (with its icon-theme.cache), a first run into an empty folder and a second
# one with nothing changed, against the goals (<= 0.3 s and <= 0.1 s), beside the same runs on a
# copy of the theme without its cache (where every folder is listed) and beside GTK 3's own
# lookup of the same names (bench/deskbake/gtk_icon_lookup, built where GTK 3's development
# files are), which must choose the same files.
# BENCH_RUNS (default 3) runs of each, best taken.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
deskbake=$build/tools/deskbake/deskbake
iconfrom=$build/tools/iconfrom/iconfrom
convert=/usr/bin/convert
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
map=$source_dir/data/system.map
themes=/usr/share/icons
runs=${BENCH_RUNS:-3}
count=300
work=$build/bench/deskbake/run
[ -x "$deskbake" ] && [ -x "$iconfrom" ] || { echo "no deskbake or iconfrom in $build" >&2; exit 1; }
[ -f "$themes/Adwaita/index.theme" ] || { echo "no Adwaita icon theme (scripts/install-deps.sh)" >&2; exit 1; }
"$convert" -version 2>/dev/null | grep -q '^Version: ImageMagick' || { echo "no ImageMagick" >&2; exit 1; }

# The tree: its own data directory, whose icons are the system's themes.
rm -rf "$work"
mkdir -p "$work/share/applications" "$work/home" "$work/config"
ln -s "$themes" "$work/share/icons"
find "$themes/Adwaita" \( -name '*.png' -o -name '*.svg' \) -printf '%f\n' |
  sed 's/\.[a-z]*$//' | sort -u > "$work/names"
total=$(wc -l < "$work/names")
[ "$total" -ge "$count" ] || { echo "Adwaita has only $total icon names" >&2; exit 1; }
awk -v n="$count" -v total="$total" 'NR == 1 + int(k * total / n) { print; k++ }' \
  "$work/names" > "$work/chosen"
k=0
while read -r name; do
  printf '[Desktop Entry]\nType=Application\nName=Application %03d %s\nExec=true %d\nIcon=%s\n' \
    "$k" "$name" "$k" "$name" > "$work/share/applications/app$k.desktop"
  k=$((k + 1))
done < "$work/chosen"

run_deskbake() {  # icon directory, arguments...
  local dir=$1; shift
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_CONFIG_DIRS="$work/config" XDG_DATA_HOME="$work/share" XDG_DATA_DIRS="$work/share" \
    "$deskbake" -icondir "$dir" -map "$map" -theme Adwaita "$@" > "$dir.conf" 2> "$dir.err" ||
    { echo "deskbake failed:" >&2; cat "$dir.err" >&2; exit 1; }
}
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { sort -g | head -1; }
on4=()
command -v taskset >/dev/null && [ "$(nproc)" -ge 4 ] && on4=(taskset -c 0-3)

declare -A first
for threads in 1 2 4; do
  for _ in $(seq "$runs"); do
    dir=$work/icons-$threads
    rm -rf "$dir"
    start=$EPOCHREALTIME
    "${on4[@]}" bash -c "$(declare -f run_deskbake); work='$work' deskbake='$deskbake' map='$map' \
      run_deskbake '$dir' -threads $threads"
    seconds "$start" "$EPOCHREALTIME"; echo
  done > "$work/times-$threads"
  first[$threads]=$(best < "$work/times-$threads")
done
tail -1 "$work/icons-4.err" | grep -q "^$count applications, $count icons baked, 0 without an icon\(, [0-9]* skipped\)\?$" ||
  { echo "the first run did not bake every icon:" >&2; tail -3 "$work/icons-4.err" >&2; exit 1; }
for threads in 2 4; do
  diff -r -x deskbake.manifest "$work/icons-1" "$work/icons-$threads" >/dev/null &&
    cmp -s "$work/icons-1.conf" "$work/icons-$threads.conf" ||
    { echo "the icons at $threads threads differ from those at 1" >&2; exit 1; }
done
for _ in $(seq "$runs"); do
  start=$EPOCHREALTIME
  "${on4[@]}" bash -c "$(declare -f run_deskbake); work='$work' deskbake='$deskbake' map='$map' \
    run_deskbake '$work/icons-4' -threads 4"
  seconds "$start" "$EPOCHREALTIME"; echo
done > "$work/times-again"
again=$(best < "$work/times-again")
tail -1 "$work/icons-4.err" | grep -q "^$count applications, 0 icons baked, $count unchanged, 0 without an icon\(, [0-9]* skipped\)\?$" ||
  { echo "the second run baked again:" >&2; tail -1 "$work/icons-4.err" >&2; exit 1; }

# The peers: the pictures deskbake chose, one process each, in turn.
pictures=$work/pictures
: > "$pictures"
while read -r name; do
  found=$(ls "$themes"/Adwaita/64x64/*/"$name.png" 2>/dev/null | head -1 || true)
  [ -n "$found" ] || found=$(ls "$themes"/Adwaita/scalable/*/"$name.svg" "$themes"/Adwaita/scalable/*/"$name-symbolic.svg" 2>/dev/null | head -1 || true)
  [ -n "$found" ] || found=$(find "$themes/Adwaita" -name "$name.*" | sort | head -1)
  echo "$found" >> "$pictures"
done < "$work/chosen"
mkdir -p "$work/peer"
start=$EPOCHREALTIME
k=0
while read -r picture; do
  "$iconfrom" -map "$map" -size 64 "$picture" > "$work/peer/$k.info"
  k=$((k + 1))
done < "$pictures"
loop_iconfrom=$(seconds "$start" "$EPOCHREALTIME")
# This ImageMagick reads SVG only through a delegate program that is not installed: it is given
# the bitmaps, and deskbake's time for the same share of the work beside it.
grep '\.png$' "$pictures" > "$pictures.png" || true
bitmap_count=$(wc -l < "$pictures.png")
start=$EPOCHREALTIME
k=0
while read -r picture; do
  "$convert" -background none "$picture" -resize 64x64 -remap "ppm:$map" "ppm:$work/peer/$k.ppm"
  k=$((k + 1))
done < "$pictures.png"
loop_convert=$(seconds "$start" "$EPOCHREALTIME")
share=$(awk -v t="${first[1]}" -v b="$bitmap_count" -v n="$count" 'BEGIN { printf "%.3f", t * b / n }')

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "deskbake, $count applications, Adwaita icons (about $bitmap_count PNG, the rest SVG)," \
  "-size 64, best of $runs${on4:+, on processors 0-3}"
printf '  %-34s %7s s\n' "first run, 1 thread" "${first[1]}"
printf '  %-34s %7s s   %sx of 1 thread\n' "first run, 2 threads" "${first[2]}" "$(ratio "${first[2]}" "${first[1]}")"
printf '  %-34s %7s s   %sx of 1 thread; goal <= 1 s: %sx of it\n' "first run, 4 threads" "${first[4]}" \
  "$(ratio "${first[4]}" "${first[1]}")" "$(ratio "${first[4]}" 1)"
printf '  %-34s %7s s   goal <= 0.1 s: %sx of it\n' "second run, nothing changed" "$again" "$(ratio "$again" 0.1)"
echo "  the same pictures, one process each, in turn (deskbake at 1 thread beside them):"
printf '  %-34s %7s s   deskbake %sx\n' "iconfrom -size 64" "$loop_iconfrom" "$(ratio "${first[1]}" "$loop_iconfrom")"
printf '  %-34s %7s s   deskbake %sx (its time x %d/%d: %s s)\n' \
  "convert -resize -remap, $bitmap_count PNG" "$loop_convert" "$(ratio "$share" "$loop_convert")" \
  "$bitmap_count" "$count" "$share"
echo "  icons at 1, 2 and 4 threads: the same bytes"

# The icon theme.
papirus=$themes/Papirus
theme_count=100
if [ ! -f "$papirus/icon-theme.cache" ]; then
  echo "deskbake on Papirus: skipped, no Papirus with its cache (scripts/install-deps.sh)"
else
  rm -rf "$work/share/applications" "$work/share/icons"
  mkdir -p "$work/share/applications" "$work/share/icons"
  ln -s "$papirus" "$work/share/icons/Papirus"
  ln -s "$themes/hicolor" "$work/share/icons/hicolor"
  find "$papirus/64x64/apps" -name '*.svg' -printf '%f\n' | sed 's/\.svg$//' | sort > "$work/names"
  total=$(wc -l < "$work/names")
  awk -v n="$theme_count" -v total="$total" 'NR == 1 + int(k * total / n) { print; k++ }' \
    "$work/names" > "$work/chosen"
  k=0
  while read -r name; do
    printf '[Desktop Entry]\nType=Application\nName=Application %03d\nExec=true %d\nIcon=%s\n' \
      "$k" "$k" "$name" > "$work/share/applications/app$k.desktop"
    k=$((k + 1))
  done < "$work/chosen"
  # The same theme without its cache: a copy whose folders deskbake must list.
  uncached=$work/uncached
  rm -rf "$uncached"
  mkdir -p "$uncached/share/icons"
  cp -a "$papirus" "$uncached/share/icons/Papirus"
  rm "$uncached/share/icons/Papirus/icon-theme.cache"
  cp -a "$themes/hicolor" "$uncached/share/icons/hicolor"
  rm -f "$uncached/share/icons/hicolor/icon-theme.cache"
  ln -s "$work/share/applications" "$uncached/share/applications"
  theme_run() {  # data directory, icon directory
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
      XDG_CONFIG_DIRS="$work/config" XDG_DATA_HOME="$1" XDG_DATA_DIRS="$1" \
      "$deskbake" -icondir "$2" -map "$map" -theme Papirus -size 64 $extra > "$2.conf" 2> "$2.err" ||
      { echo "deskbake failed:" >&2; cat "$2.err" >&2; exit 1; }
  }
  theme_times() {  # data directory, icon directory, "fresh" to start each run with no icons,
                   # deskbake's further arguments
    for _ in $(seq "$runs"); do
      [ "$3" = fresh ] && rm -rf "$2"
      start=$EPOCHREALTIME
      "${on4[@]}" bash -c "$(declare -f theme_run); work='$work' deskbake='$deskbake' map='$map' \
        extra='${4:-}' theme_run '$1' '$2'"
      seconds "$start" "$EPOCHREALTIME"; echo
    done | best
  }
  declare -A theme_first theme_again
  for kind in cached uncached; do
    data=$work/share
    [ "$kind" = uncached ] && data=$uncached/share
    dir=$work/theme-$kind
    theme_first[$kind]=$(theme_times "$data" "$dir" fresh)
    tail -1 "$dir.err" | grep -q "^$theme_count applications, $theme_count icons baked, 0 without an icon$" ||
      { echo "Papirus ($kind): not every icon baked:" >&2; tail -3 "$dir.err" >&2; exit 1; }
    theme_again[$kind]=$(theme_times "$data" "$dir" again)
  done
  theme_planar=$(theme_times "$work/share" "$work/theme-planar" fresh -planar)
  diff -r -x deskbake.manifest "$work/theme-cached" "$work/theme-uncached" >/dev/null ||
    { echo "Papirus: the icons baked with the cache differ from those without" >&2; exit 1; }
  echo "deskbake, $theme_count applications, Papirus application icons, -size 64, best of $runs${on4:+, on processors 0-3}"
  printf '  %-34s %7s s   goal <= 0.3 s: %sx of it\n' "first run, with the cache" "${theme_first[cached]}" "$(ratio "${theme_first[cached]}" 0.3)"
  printf '  %-34s %7s s   goal <= 0.1 s: %sx of it\n' "second run, with the cache" "${theme_again[cached]}" "$(ratio "${theme_again[cached]}" 0.1)"
  printf '  %-34s %7s s   %sx of the cached run\n' "first run, no cache (listing)" "${theme_first[uncached]}" "$(ratio "${theme_first[uncached]}" "${theme_first[cached]}")"
  printf '  %-34s %7s s   %sx of the cached run\n' "second run, no cache (listing)" "${theme_again[uncached]}" "$(ratio "${theme_again[uncached]}" "${theme_again[cached]}")"
  printf '  %-34s %7s s   colour images beside it: %sx (goal <= 1.3)\n' "first run, with the cache, -planar" "$theme_planar" "$(ratio "${theme_first[cached]}" "$theme_planar")"
  echo "  icons with and without the cache: the same bytes"
  peer=$build/bench/deskbake/gtk_icon_lookup
  if [ -x "$peer" ]; then
    mapfile -t names < "$work/chosen"
    for kind in cached uncached; do
      data=$work/share
      [ "$kind" = uncached ] && data=$uncached/share
      for _ in $(seq "$runs"); do
        start=$EPOCHREALTIME
        env -i HOME="$work/home" XDG_DATA_HOME="$data" XDG_DATA_DIRS="$data" \
          "$peer" Papirus 64 "${names[@]}" > "$work/gtk-$kind.out" 2> "$work/gtk-$kind.err"
        echo "$(seconds "$start" "$EPOCHREALTIME") $(awk '{ printf "%.3f", $(NF - 1) / 1000 }' "$work/gtk-$kind.err")"
      done | sort -g | head -1 > "$work/times-gtk-$kind"
    done
    read -r gtk_process gtk_lookup < "$work/times-gtk-cached"
    read -r gtk_process_uncached gtk_lookup_uncached < "$work/times-gtk-uncached"
    echo "  GTK 3's GtkIconTheme, the same $theme_count names (deskbake's second run beside it):"
    printf '  %-34s %7s s   deskbake %sx (its lookups alone: %s s)\n' "with the cache, whole process" "$gtk_process" \
      "$(ratio "${theme_again[cached]}" "$gtk_process")" "$gtk_lookup"
    printf '  %-34s %7s s   deskbake %sx (its lookups alone: %s s)\n' "without the cache, whole process" "$gtk_process_uncached" \
      "$(ratio "${theme_again[uncached]}" "$gtk_process_uncached")" "$gtk_lookup_uncached"
  else
    echo "  GTK 3's GtkIconTheme: not measured (no gtk_icon_lookup: GTK 3's development files are missing)"
  fi
fi
echo "  load: $(uptime)"
