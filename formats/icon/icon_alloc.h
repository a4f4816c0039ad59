#pragma once
// Allocation of the loader's pieces. Every piece is one zero-filled malloc block released with
// std::free, so icon_free needs to know nothing about how a piece was made.

#include <cstddef>

#include "formats/icon/icon_record.h"

// An image with room for pixel_bytes bytes right after its fixed fields; img_data is left none.
// None when the memory is not there.
IconImage* icon_image_alloc(std::size_t pixel_bytes);
// The pixel area that directly follows the fixed fields.
unsigned char* icon_image_pixels(IconImage* image);
void icon_image_free(IconImage* image);
