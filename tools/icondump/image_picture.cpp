#include "icons/icon_format.h"
#include "image_picture.h"

int planar_index(const IconImage& image, int x, int y) {
  std::size_t stride = row_bytes(image.img_width);
  int v = image.plane_fill & ~image.plane_mask;
  int plane = 0;
  for (int bit = 0; bit < 8 && plane < image.img_depth; ++bit) {
    if (!(image.plane_mask & (1 << bit))) continue;
    std::size_t row = (static_cast<std::size_t>(plane) * image.img_height + y) * stride;
    if (image.img_data[row + x / 8] & (0x80 >> (x % 8))) v |= 1 << bit;
    ++plane;
  }
  return v;
}

namespace {

void put(RgbPicture& p, const unsigned char* colour) {
  static const unsigned char black[3] = {0, 0, 0};
  if (!colour) {
    colour = black;
    ++p.outside;
  }
  p.rgb.insert(p.rgb.end(), colour, colour + 3);
}

}  // namespace

RgbPicture image_picture(const IconImage& image, const ColourMap& map) {
  RgbPicture p;
  p.width = image.img_width;
  p.height = image.img_height;
  p.rgb.reserve(static_cast<std::size_t>(p.width) * p.height * 3);
  if (image.img_depth == CHUNKY_IMAGE_DEPTH) {
    std::size_t n = static_cast<std::size_t>(p.width) * p.height;
    const unsigned char* bytes = image.img_data;
    int colours = (bytes[n + 2] & HAS_PALETTE) ? bytes[n + 1] + 1 : 0;
    const unsigned char* palette = bytes + n + 3;
    for (std::size_t i = 0; i < n; ++i)
      put(p, bytes[i] < colours ? palette + 3 * bytes[i] : nullptr);
    return p;
  }
  p.max_value = map.max_value;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      int index = planar_index(image, x, y);
      put(p, index < map.entries() ? map.rgb.data() + 3 * index : nullptr);
    }
  return p;
}

void write_p6(std::FILE* out, const RgbPicture& picture) {
  std::fprintf(out, "P6\n%d %d\n%d\n", picture.width, picture.height, picture.max_value);
  std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), out);
}
