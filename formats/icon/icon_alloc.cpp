/*
 * Keeps an image and its pixels in one zero-filled block, so a single free releases both; a size
 * that would overflow the sum gives null instead of a short block.
 */
#include <cstdlib>
#include <limits>

#include "formats/icon/icon_alloc.h"

IconImage* icon_image_alloc(std::size_t pixel_bytes) {
  if (pixel_bytes > std::numeric_limits<std::size_t>::max() - sizeof(IconImage)) return nullptr;
  return static_cast<IconImage*>(std::calloc(1, sizeof(IconImage) + pixel_bytes));
}

unsigned char* icon_image_pixels(IconImage* image) {
  return reinterpret_cast<unsigned char*>(image + 1);
}

void icon_image_free(IconImage* image) { std::free(image); }
