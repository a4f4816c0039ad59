// Loads arbitrary bytes as an icon file and touches every byte the record claims to own.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "icons/icon_format.h"
#include "icons/icon_loader.h"

namespace {

volatile unsigned sink;

std::size_t image_bytes(const IconImage& image) {
  if (image.img_depth == CHUNKY_IMAGE_DEPTH) {
    std::size_t n = static_cast<std::size_t>(image.img_width) * image.img_height;
    unsigned colours = (image.img_data[n + 2] & HAS_PALETTE) ? image.img_data[n + 1] + 1u : 0u;
    return n + 3 + 3 * colours;
  }
  return plane_data_size(image.img_width, image.img_height, image.img_depth);
}

void touch_image(const IconImage* image) {
  if (!image || !image->img_data) return;
  std::size_t n = image_bytes(*image);
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += image->img_data[i];
  sink = sum;
}

void touch_text(const char* text) {
  if (!text) return;
  unsigned sum = 0;
  while (*text) sum += static_cast<unsigned char>(*text++);
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  IconRecord* icon = icon_load_stream(stream);
  std::fclose(stream);
  if (!icon) return 0;
  touch_image(icon->image);
  touch_image(icon->select_image);
  touch_text(icon->default_tool);
  touch_text(icon->tool_window);
  if (icon->tool_types)
    for (char** entry = icon->tool_types; *entry; ++entry) touch_text(*entry);
  icon_free(icon);
  return 0;
}
