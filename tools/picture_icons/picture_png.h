#pragma once
// PNG pictures decoded by libpng itself, the library the picture library's own PNG loader is
// built on, without the picture library: only a PNG shown at its own size (nothing to scale),
// and into the very bytes the picture library gives for it (8 bits a sample, RGBA; a palette
// and its transparency expanded, grey made RGB, 16-bit samples cut to their high byte,
// interlacing undone, no gamma correction). The checks decode_picture makes come first: the
// file whole, its ancillary chunks capped and its text chunks left out; libpng is held to the
// box's sides and PICTURE_MAX_PIXELS before it allocates the picture, and to
// PNG_MAX_ANCILLARY_CHUNK for any one chunk it keeps. Nothing here bounds time or the memory of
// a hostile zlib stream beyond that: a tool runs it in a child under the decoder's limits
// (picture_decoder.h); the fuzzer calls it in-process.

#include <cstdint>
#include <span>

#include "tools/picture_icons/picture_header.h"
#include "tools/picture_icons/picture_loader.h"

// Whether picture_png_decode takes a picture of this header for the request: a PNG, whole,
// whose size is the one picture_target_size gives it.
bool picture_png_takes(const PictureHeader& header, const PictureRequest& request);

// A picture picture_png_takes refused, or one libpng fails on, is a result with a reason; the
// tools then give it to the picture library, whose reason is the one they report.
PictureResult picture_png_decode(std::span<const std::uint8_t> bytes, const PictureRequest& request,
                                 RgbaPicture& out);
