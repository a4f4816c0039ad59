#!/usr/bin/env bash
# run.sh BUILD_DIR : iconfrom on picture bombs made here (python3), beside ImageMagick's convert
# (-resize 64x64 to a PPM picture) on the same files: peak memory (the tool and its picture
# decoder) and time, against the goals (any input up to 1 MB: <= 100 MB peak and <= 1 s;
# no picture more than 2 s of CPU). The bombs: PNG and TIFF of 8192x8192 and GIF of 8000x8000,
# each deflated or LZW-coded into a few hundred KB; a progressive JPEG whose frame header says
# 8192x8192 (a 64x64 one with its size rewritten: decoders size their buffers by the header);
# 1.5 KB of SVG of nested <use> copies; 12 KB of SVG of stacked filters, at -size 256; pictures
# whose cost is inside them: an SVG holding a data: PNG of 8000x8000, an SVG of 250,000 empty
# <g/>, a PNG of 120 zTXt chunks of 7.9 MB of text each (each under 1 MB). Then the largest
# real theme icons installed (SVG and PNG, at -size 256): the highest peak of each tool.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
iconfrom=$build/tools/iconfrom/iconfrom
convert=/usr/bin/convert
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
map=$source_dir/data/system.map
[ -x "$iconfrom" ] || { echo "no iconfrom in $build" >&2; exit 1; }
command -v python3 >/dev/null || { echo "no python3 (scripts/install-deps.sh)" >&2; exit 1; }
"$convert" -version 2>/dev/null | grep -q '^Version: ImageMagick' || { echo "no ImageMagick" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$convert" -size 64x64 plasma:fractal -interlace JPEG "$work/small.jpg"
python3 - "$work" <<'EOF'
import struct, sys, zlib
work = sys.argv[1]

def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

def deflated_rows(row, count):
    z = zlib.compressobj(9)
    return b''.join(z.compress(row) for _ in range(count)) + z.flush()

side = 8192
png = b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 2, 0, 0, 0))
png += png_chunk(b'IDAT', deflated_rows(b'\0' + b'\xff' * side * 3, side)) + png_chunk(b'IEND', b'')
open(work + '/bomb.png', 'wb').write(png)

strip = deflated_rows(b'\xff' * side * 3, side)
strip += b'\0' * (len(strip) % 2)
bits_at = 8 + len(strip)
entries = [(256, 4, 1, side), (257, 4, 1, side), (258, 3, 3, bits_at), (259, 3, 1, 8),
           (262, 3, 1, 2), (273, 4, 1, 8), (277, 3, 1, 3), (278, 4, 1, side),
           (279, 4, 1, len(strip)), (284, 3, 1, 1)]
ifd = struct.pack('<H', len(entries))
for tag, kind, count, value in entries:
    packed = struct.pack('<HH', value, 0) if kind == 3 and count == 1 else struct.pack('<I', value)
    ifd += struct.pack('<HHI', tag, kind, count) + packed
tiff = b'II*\0' + struct.pack('<I', bits_at + 6) + strip + struct.pack('<HHH', 8, 8, 8)
open(work + '/bomb.tiff', 'wb').write(tiff + ifd + struct.pack('<I', 0))

# LZW of one colour: the codes stand for ever longer runs, the table restarted when full.
def lzw_one_colour(pixels, min_size=2):
    clear = 1 << min_size
    out, buffer, bits = bytearray(), 0, 0
    def emit(code, width):
        nonlocal buffer, bits
        buffer |= code << bits
        bits += width
        while bits >= 8:
            out.append(buffer & 255)
            buffer >>= 8
            bits -= 8
    width, next_code, longest = min_size + 1, clear + 2, 1
    emit(clear, width)
    while pixels > 0:
        run = min(longest, pixels)
        emit(0 if run == 1 else clear + run, width)
        pixels -= run
        if next_code < 4096:
            longest += run == longest
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            width, next_code, longest = min_size + 1, clear + 2, 1
    emit(clear + 1, width)
    if bits:
        out.append(buffer & 255)
    return bytes(out)

gside = 8000
data = lzw_one_colour(gside * gside)
blocks = b''.join(bytes([len(data[k:k + 255])]) + data[k:k + 255] for k in range(0, len(data), 255))
gif = b'GIF89a' + struct.pack('<HHBBB', gside, gside, 0xF1, 0, 0) + b'\xff' * 3 + b'\0' * 9
gif += b',' + struct.pack('<HHHHB', 0, 0, gside, gside, 0) + b'\x02' + blocks + b'\0;'
open(work + '/bomb.gif', 'wb').write(gif)

jpeg = bytearray(open(work + '/small.jpg', 'rb').read())
at = 2
while jpeg[at + 1] != 0xC2:
    at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])
jpeg[at + 5:at + 9] = struct.pack('>HH', side, side)
open(work + '/bomb.jpg', 'wb').write(jpeg)

svg = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
       'width="64" height="64"><defs><path id="a0" d="M0,0 L64,0 L64,64 L0,64 Z" fill="red" '
       'stroke="blue" stroke-width="3" stroke-dasharray="0.1"/>')
for level in range(1, 7):
    svg += '<g id="a%d">%s</g>' % (level, '<use xlink:href="#a%d"/>' % (level - 1) * 8)
open(work + '/nested-use.svg', 'w').write(svg + '</defs><use xlink:href="#a6"/></svg>\n')

def png_of(width, height, extra=b''):
    row = b'\0' + b'\x80' * width * 3
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + extra + png_chunk(b'IDAT', deflated_rows(row, height)) + png_chunk(b'IEND', b''))

import base64
open(work + '/embedded.svg', 'w').write(
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="64" '
    'height="64"><image width="64" height="64" xlink:href="data:image/png;base64,%s"/></svg>\n'
    % base64.b64encode(png_of(8000, 8000)).decode())
open(work + '/groups.svg', 'w').write(
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">' + '<g/>' * 250000 + '</svg>\n')
text = zlib.compress(b'a' * 7900000, 9)
chunks = b''.join(png_chunk(b'zTXt', b'k%d\0\0' % k + text) for k in range(120))
open(work + '/ztxt.png', 'wb').write(png_of(16, 16, chunks))

filters = '<feGaussianBlur stdDeviation="40"/><feMorphology operator="dilate" radius="60"/>' * 150
open(work + '/filters.svg', 'w').write(
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><defs><filter id="f" '
    'x="-50%" y="-50%" width="200%" height="200%">' + filters + '</filter></defs>'
    '<rect width="64" height="64" fill="blue" filter="url(#f)"/></svg>\n')
EOF

# "peak_MB seconds cpu_seconds status" of a command (its children included).
measure() {
  /usr/bin/time -o "$work/time" -f '%M %e %U %S %x' timeout 300 "$@" >/dev/null 2>&1 || true
  awk 'END { printf "%.0f %.2f %.2f %s", $1 / 1024, $2, $3 + $4, $NF }' "$work/time"
}

echo "[peak, time] of iconfrom as a share of convert's, where convert read the picture"
printf '%-22s %8s   %-44s   %-32s   %s\n' picture bytes "iconfrom: peak, time (CPU) [share]" \
  "convert: peak, time (CPU)" "iconfrom's verdict"
for bomb in bomb.png bomb.tiff bomb.gif bomb.jpg nested-use.svg filters.svg embedded.svg \
  groups.svg ztxt.png; do
  size=()
  [ "$bomb" = filters.svg ] && size=(-size 256)
  file=$work/$bomb
  read -r our_mb our_s our_cpu _ <<< "$(measure "$iconfrom" -planar "${size[@]}" -map "$map" "$file")"
  read -r peer_mb peer_s peer_cpu peer_status <<< "$(measure "$convert" "$file" -resize 64x64 ppm:-)"
  verdict=$("$iconfrom" -planar "${size[@]}" -map "$map" "$file" 2>&1 >/dev/null | sed 's/^[^:]*: [^:]*: //' || true)
  peer="$peer_mb MB, $peer_s s ($peer_cpu s)"
  if [ "$peer_status" = 0 ]; then
    ratio=$(awk -v a="$our_mb" -v b="$peer_mb" -v s="$our_s" -v t="$peer_s" \
      'BEGIN { printf "%.2fx, %.2fx", a / (b > 0 ? b : 1), s / (t > 0 ? t : 0.01) }')
    our_ratio=" [$ratio]"
  else
    peer="$peer, refused"
    our_ratio=""
  fi
  goal=ok
  awk -v mb="$our_mb" -v s="$our_s" -v cpu="$our_cpu" \
    'BEGIN { exit !(mb <= 100 && (s <= 1 || cpu <= 2.1)) }' || goal="PAST THE GOAL"
  printf '%-22s %8s   %-44s   %-32s   %s\n' "$bomb ${size[*]}" "$(stat -c %s "$file")" \
    "$our_mb MB, $our_s s ($our_cpu s) $goal$our_ratio" "$peer" "${verdict:-an icon}"
done

# The real pictures: the 40 largest SVG and the 40 largest PNG of the installed themes.
echo
echo "the largest installed theme icons at -size 256: the highest peak (goal: <= 100 MB, as any small picture)"
for kind in svg png; do
  find /usr/share/icons -type f -name "*.$kind" -printf '%s %p\n' | sort -rn | awk 'NR <= 40' |
    cut -d' ' -f2- > "$work/real-$kind"
  ours=0 peers=0 count=0 widest=
  while read -r file; do
    read -r our_mb _ <<< "$(measure "$iconfrom" -planar -size 256 -map "$map" "$file")"
    read -r peer_mb _ <<< "$(measure "$convert" "$file" -resize 256x256 ppm:-)"
    [ "$our_mb" -gt "$ours" ] && { ours=$our_mb; widest=$file; }
    [ "$peer_mb" -gt "$peers" ] && peers=$peer_mb
    count=$((count + 1))
  done < "$work/real-$kind"
  printf '  %-4s %3d pictures   iconfrom %4d MB (%s)   convert %4d MB   [%s]\n' "$kind" "$count" \
    "$ours" "${widest##*/}" "$peers" \
    "$(awk -v a="$ours" -v b="$peers" 'BEGIN { printf "%.2fx", a / (b > 0 ? b : 1) }')"
done
