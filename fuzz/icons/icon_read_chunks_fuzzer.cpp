// Applies an arbitrary container payload to a record that holds planar images.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "formats/icon/icon_alloc.h"
#include "formats/icon/icon_chunks.h"
#include "formats/icon/icon_format.h"
#include "formats/icon/icon_loader.h"

namespace {

// Being volatile, it forces the sums to be computed, so the compiler cannot drop the pixel reads
// that feed them.
volatile unsigned sink;

IconImage* planar_image() {
  IconImage* image = icon_image_alloc(plane_data_size(16, 2, 1));
  if (!image) return nullptr;
  image->img_width = 16;
  image->img_height = 2;
  image->img_depth = 1;
  image->img_data = icon_image_pixels(image);
  return image;
}

// Images still planar, or null, pass unchecked. For a chunky one the size limits come first, since
// the byte count read below depends on them.
void check_image(const IconImage* image, const IconRecord& icon) {
  if (!image || image->img_depth != CHUNKY_IMAGE_DEPTH) return;
  if (image->img_width < 1 || image->img_width > 256 || image->img_height < 1 ||
      image->img_height > 256 || icon.box_width < 1 || icon.box_height < 1)
    std::abort();
  std::size_t bytes = chunky_image_bytes(*image);
  unsigned sum = 0;
  // Reading every byte lets a sanitizer catch a buffer shorter than its stated size.
  for (std::size_t i = 0; i < bytes; ++i) sum += image->img_data[i];
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Zeroed, so fields not set below start as null or 0.
  auto* icon = static_cast<IconRecord*>(std::calloc(1, sizeof(IconRecord)));
  if (!icon) return 0;
  icon->magic = ICON_MAGIC;
  icon->image = planar_image();
  // An odd size, such as 5, starts with a second image; 4 starts without.
  icon->select_image = (size & 1) ? planar_image() : nullptr;
  icon_read_chunks(icon, data, size);
  check_image(icon->image, *icon);
  check_image(icon->select_image, *icon);
  icon_free(icon);
  return 0;
}
