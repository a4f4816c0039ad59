#pragma once
// What a picture holds inside, checked before the picture library sees it: a file of a few
// hundred kilobytes may ask the library for gigabytes (a PNG's compressed text, an SVG's
// elements or the bitmaps it embeds), which its size and its pixels do not show. The caps are
// in picture_loader.h.

#include <cstdint>
#include <span>
#include <vector>

#include "tools/picture_icons/picture_header.h"
#include "tools/picture_icons/picture_loader.h"

// `bytes` is a whole picture of `format` (uncompressed). When the library is to read other
// bytes (a PNG without its text chunks), they are put in `kept`, which stays empty otherwise.
PictureResult picture_contents_check(std::span<const std::uint8_t> bytes, PictureFormat format,
                                     std::vector<std::uint8_t>& kept);
