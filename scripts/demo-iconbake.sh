#!/usr/bin/env bash
# demo-iconbake.sh : converts a bundled picture with the bundled colour map into an icon file, then
# tells where the file is and shows what it holds through icondump: the record, and the image
# drawn as text, one character per palette index, with a legend.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
iconbake=$build/converter/iconbake
icondump=$build/tools/icondump/icondump
[ -x "$iconbake" ] && [ -x "$icondump" ] || scripts/build.sh plain

picture=data/icons/disk.ppm
map=data/system.map
mkdir -p "$build/demo"
icon=$(cd "$build/demo" && pwd)/disk.info
"$iconbake" -type disk -map "$map" "$picture" > "$icon"

echo "iconbake $picture with $map"
echo "icon file: $icon ($(wc -c < "$icon") bytes)"
"$icondump" "$icon"
echo
echo "image 1, one character per palette index:"
"$icondump" -ascii -map "$map" "$icon" | sed 's/^/  /'
