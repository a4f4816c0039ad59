#pragma once
// What a picture holds inside, checked before the picture library sees it: a file of a few
// hundred kilobytes may ask the library for gigabytes (a PNG's compressed text, an SVG's
// elements or the bitmaps it embeds), which its size and its pixels do not show. The caps are
// in picture_loader.h.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/picture_icons/picture_header.h"
#include "tools/picture_icons/picture_loader.h"

// `bytes` is a whole picture of `format` (uncompressed). When the library is to read other
// bytes (a PNG without its text chunks), they are put in `kept`, which stays empty otherwise.
PictureResult picture_contents_check(std::span<const std::uint8_t> bytes, PictureFormat format,
                                     std::vector<std::uint8_t>& kept);

// The check of a PNG alone, as picture_contents_check makes it, in a file of its own that needs
// no picture library (picture_png.h).
PictureResult picture_png_contents_check(std::span<const std::uint8_t> bytes,
                                         std::vector<std::uint8_t>& kept);

// A PNG's ancillary chunks bounded, `what` naming it in the reasons; `compressed_text` grows by
// the compressed text chunks' bytes. With `kept`, the chunks but the text ones are copied there
// (nothing when there are none).
PictureResult png_ancillary_check(std::span<const std::uint8_t> bytes, const std::string& what,
                                  std::uint64_t& compressed_text, std::vector<std::uint8_t>* kept);
