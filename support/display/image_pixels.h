#pragma once
// Storing an icon image's pixels into an X image: the planar rule (bit planes indexing the icon
// palette) and the chunky rule (one index per pixel into a table of pixel values).

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/icon/icon_record.h"

enum class PixelStoreMode {
  // Every pixel worked out on its own and stored with XPutPixel.
  per_pixel,
  // Whole rows at a time, written straight into the buffer for 8, 16 and 32 bits per pixel
  // (XPutPixel for any other layout). Stores the same bytes as per_pixel.
  direct,
};

// Bytes of scratch space a direct store needs for an image img_width pixels wide.
std::size_t image_pixels_scratch_size(int img_width);

// Stores image (planar, img_width x img_height) into ximage; palette holds palette_mask + 1
// entries (palette_mask >= 0).
void image_store_planar(XImage* ximage, const IconImage& image, const std::uint64_t* palette,
                        int palette_mask, PixelStoreMode mode, std::span<unsigned char> scratch);

// The colour indices of row y of a planar image (as planar_pixel_index gives them) into indices,
// which has room for image_pixels_scratch_size(img_width) bytes.
void planar_row_indices(const IconImage& image, int y, unsigned char* indices);

// Stores image (chunky) into ximage, pixel (x, y) taking table[index].
void image_store_chunky(XImage* ximage, const IconImage& image, const unsigned long (&table)[256],
                        PixelStoreMode mode);
