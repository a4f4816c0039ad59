#pragma once
// One picture decoded in this process by the picture library: its header checked first (a
// cut-off file is refused), a compressed picture uncompressed, the caps applied as soon as the
// library knows the size (before it allocates the picture), JPEG and SVG decoded at the size
// wanted, an embedded orientation applied, then scaled to the box. Nothing here bounds the
// library's time: the picture decoder process runs this under a CPU limit.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/picture_icons/picture_loader.h"

// Bitmaps up to this side, scaled up twice or more, are first scaled by the largest whole factor
// by nearest neighbour, to stay crisp; other scales are smooth.
inline constexpr int PICTURE_PIXEL_ART_SIDE = 48;

// A gzip stream (as .svgz icons are) uncompressed, the byte cap applied to what comes out.
PictureResult uncompress_picture(std::span<const std::uint8_t> bytes,
                                 std::vector<std::uint8_t>& out);

PictureResult decode_picture(std::span<const std::uint8_t> bytes, const PictureRequest& request,
                             RgbaPicture& out);
