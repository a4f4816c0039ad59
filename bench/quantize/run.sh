#!/usr/bin/env bash
# run.sh BUILD_DIR : the colour-image quantizer against pngquant (default and --nofs) and
# ImageMagick (-colors, with and without +dither) at 256, 32 and 16 colours, on the installed
# theme icons (48x48 non-symbolic Adwaita and hicolor application icons) composited over the
# bundled map's entry 0: mean ΔE76 and time per icon, with the same pictures and the 256x256
# Adwaita icons scaled to 64x64 and timed for the 2 ms goal. BENCH_PICTURES limits the number of pictures (default all).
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
