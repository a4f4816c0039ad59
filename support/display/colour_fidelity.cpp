#include <cmath>
#include <unordered_map>

#include "display/colour_fidelity.h"

LabColour colour_lab(const std::uint8_t rgb[3]) {
  constexpr std::size_t REMEMBERED_MAX = std::size_t{1} << 16;
  static std::unordered_map<std::uint32_t, LabColour> remembered;
  const std::uint32_t key =
      static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[2];
  if (auto it = remembered.find(key); it != remembered.end()) return it->second;
  const LabColour lab = lab_from_srgb(rgb[0], rgb[1], rgb[2]);
  if (remembered.size() < REMEMBERED_MAX) remembered.emplace(key, lab);
  return lab;
}

namespace {

// Lab of each of the image's colours; opaque[i] is false for the transparent index and for
// indices without a colour.
struct ImageLab {
  LabColour lab[256];
  bool opaque[256];
};

void image_lab(const IconImage& chunky, ImageLab& out) {
  const int count = chunky_colour_count(chunky);
  const unsigned char* rgb = chunky_palette(chunky);
  const int transparent = chunky_has_transparent(chunky) ? chunky_transparent_index(chunky) : -1;
  for (int i = 0; i < 256; ++i) {
    out.opaque[i] = i < count && i != transparent;
    if (out.opaque[i]) out.lab[i] = colour_lab(rgb + 3 * i);
  }
}

double distance(const LabColour& x, const LabColour& y) {
  return std::sqrt(static_cast<double>(lab_distance_squared(x, y)));
}

}  // namespace

double chunky_rendering_error(const IconImage& chunky, const ShownColours& shown) {
  ImageLab image;
  image_lab(chunky, image);
  double per_index[256] = {};
  for (int i = 0; i < 256; ++i) {
    if (image.opaque[i]) {
      per_index[i] = distance(image.lab[i], colour_lab(shown[i]));
    }
  }
  double sum = 0;
  const std::size_t n = chunky_pixel_count(chunky);
  for (std::size_t p = 0; p < n; ++p) sum += per_index[chunky.img_data[p]];
  return sum;
}

double planar_rendering_error(const IconImage& chunky, const IconImage& planar,
                              const ShownColours& palette_shown, int palette_mask) {
  if (planar.img_width != chunky.img_width || planar.img_height != chunky.img_height ||
      !planar.img_data || palette_mask < 0) {
    return -1;
  }
  ImageLab image;
  image_lab(chunky, image);
  LabColour palette[256];
  const int entries = palette_mask < 256 ? palette_mask + 1 : 256;
  for (int i = 0; i < entries; ++i) {
    palette[i] = colour_lab(palette_shown[i]);
  }
  double sum = 0;
  for (int y = 0; y < chunky.img_height; ++y) {
    for (int x = 0; x < chunky.img_width; ++x) {
      const int index = chunky.img_data[static_cast<std::size_t>(y) * chunky.img_width + x];
      if (!image.opaque[index]) continue;
      const int v = planar_pixel_index(planar, x, y) & palette_mask & 255;
      sum += distance(image.lab[index], palette[v]);
    }
  }
  return sum;
}
