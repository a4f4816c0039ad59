#!/usr/bin/env bash
# demo-iconbake.sh : converts a bundled picture with the bundled colour map into an icon file, then tells
# where the file is and what it holds (header, image, and the picture drawn by palette index).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
iconbake=$build/converter/iconbake
[ -x "$iconbake" ] || scripts/build.sh plain

picture=data/icons/disk.ppm
map=data/system.map
mkdir -p "$build/demo"
icon=$(cd "$build/demo" && pwd)/disk.info
"$iconbake" -type disk -map "$map" "$picture" > "$icon"

mapfile -t bytes < <(od -An -v -tu1 "$icon" | tr -s ' ' '\n' | sed '/^$/d')
u16() { echo $(( bytes[$1] * 256 + bytes[$1 + 1] )); }
u32() { echo $(( ($(u16 "$1") << 16) + $(u16 $(($1 + 2))) )); }

types=(none disk drawer tool project garbage device kick appicon)
type=${bytes[48]}
images=$(( ($(u16 16) & 2) ? 2 : 1 ))
image=78
[ "$(u32 66)" -ne 0 ] && image=$((78 + 56))
width=$(u16 $((image + 4)))
height=$(u16 $((image + 6)))
depth=$(u16 $((image + 8)))
row_bytes=$(( (width + 15) / 16 * 2 ))

echo "iconbake $picture with $map"
echo "icon file: $icon (${#bytes[@]} bytes)"
printf 'magic 0x%04X, version %d, type %d (%s), %dx%d, %d image(s), drawer record: %s\n' \
  "$(u16 0)" "$(u16 2)" "$type" "${types[$type]}" "$(u16 12)" "$(u16 14)" "$images" \
  "$([ "$image" -gt 78 ] && echo yes || echo no)"
printf 'image: %dx%d, %d planes (%d colours), plane mask 0x%02X\n' \
  "$width" "$height" "$depth" $((1 << depth)) "${bytes[image + 14]}"

# One character per palette entry of system.map: grey, black, white, blue, red, green, yellow,
# dark grey.
glyphs=(' ' '#' 'o' '~' 'r' 'g' 'y' '+')
planes=$((image + 20))
for ((y = 0; y < height; y++)); do
  line=""
  for ((x = 0; x < width; x++)); do
    index=0
    for ((p = 0; p < depth; p++)); do
      byte=${bytes[planes + (p * height + y) * row_bytes + x / 8]}
      (( (byte >> (7 - x % 8)) & 1 )) && index=$((index | (1 << p)))
    done
    line+=${glyphs[index]}
  done
  echo "  |$line|"
done
