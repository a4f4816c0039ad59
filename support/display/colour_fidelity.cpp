#include <algorithm>
#include <cmath>
#include <vector>

#include "support/display/colour_fidelity.h"
#include "support/display/image_pixels.h"

LabColour colour_lab(const std::uint8_t rgb[3]) {
  // A direct-mapped cache: a colour's slot follows from its value, a newer colour takes the slot
  // of an older one. Keys are stored plus one, so that an empty slot (0) matches no colour.
  struct Slot {
    std::uint32_t key_plus_1;
    LabColour lab;
  };
  constexpr int SLOT_BITS = 16;
  static Slot slots[std::size_t{1} << SLOT_BITS];
  const std::uint32_t key =
      static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[2];
  Slot& slot = slots[(key * 2654435761u) >> (32 - SLOT_BITS)];
  if (slot.key_plus_1 != key + 1) slot = {key + 1, lab_from_srgb(rgb[0], rgb[1], rgb[2])};
  return slot.lab;
}

void image_lab(const IconImage& chunky, ImageLab& out) {
  const int count = chunky_colour_count(chunky);
  const unsigned char* rgb = chunky_palette(chunky);
  const int transparent = chunky_has_transparent(chunky) ? chunky_transparent_index(chunky) : -1;
  for (int i = 0; i < 256; ++i) {
    out.opaque[i] = i < count && i != transparent;
    if (out.opaque[i]) out.lab[i] = colour_lab(rgb + 3 * i);
  }
}

namespace {

double distance(const LabColour& x, const LabColour& y) {
  return std::sqrt(static_cast<double>(lab_distance_squared(x, y)));
}

}  // namespace

double chunky_rendering_error(const IconImage& chunky, const ImageLab& image,
                              const ShownColours& shown) {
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

double planar_rendering_error(const IconImage& chunky, const ImageLab& image,
                              const IconImage& planar, const ShownColours& palette_shown,
                              int palette_mask) {
  if (planar.img_width != chunky.img_width || planar.img_height != chunky.img_height ||
      !planar.img_data || palette_mask < 0) {
    return -1;
  }
  LabColour palette[256];
  const int entries = palette_mask < 256 ? palette_mask + 1 : 256;
  for (int i = 0; i < entries; ++i) {
    palette[i] = colour_lab(palette_shown[i]);
  }
  // The distance of each pair of a colour index and a palette entry, worked out when first met:
  // an icon has far fewer pairs than pixels. Negative: not yet.
  std::vector<float> pair_distance(static_cast<std::size_t>(256 * entries), -1.0f);
  std::vector<unsigned char> row(image_pixels_scratch_size(chunky.img_width));
  const int mask = palette_mask & 255;
  double sum = 0;
  for (int y = 0; y < chunky.img_height; ++y) {
    planar_row_indices(planar, y, row.data());
    const unsigned char* indices =
        chunky.img_data + static_cast<std::size_t>(y) * static_cast<std::size_t>(chunky.img_width);
    for (int x = 0; x < chunky.img_width; ++x) {
      const int index = indices[x];
      if (!image.opaque[index]) continue;
      const int v = row[static_cast<std::size_t>(x)] & mask;
      float& d = pair_distance[static_cast<std::size_t>(index * entries + v)];
      if (d < 0) d = static_cast<float>(distance(image.lab[index], palette[v]));
      sum += d;
    }
  }
  return sum;
}

double planar_rendering_error_floor(const IconImage& chunky, const ImageLab& image,
                                    const ShownColours& palette_shown, int palette_mask) {
  if (palette_mask < 0) return -1;
  const int entries = palette_mask < 256 ? palette_mask + 1 : 256;
  LabColour palette[256];
  for (int i = 0; i < entries; ++i) palette[i] = colour_lab(palette_shown[i]);
  std::size_t count[256] = {};
  const std::size_t n = chunky_pixel_count(chunky);
  for (std::size_t p = 0; p < n; ++p) ++count[chunky.img_data[p]];
  double sum = 0;
  for (int i = 0; i < 256; ++i) {
    if (!image.opaque[i] || count[i] == 0) continue;
    // The root and the cast keep the order of the squares: the nearest square gives the very
    // float planar_rendering_error takes for the nearest entry.
    float nearest = lab_distance_squared(image.lab[i], palette[0]);
    for (int v = 1; v < entries; ++v) {
      nearest = std::min(nearest, lab_distance_squared(image.lab[i], palette[v]));
    }
    sum +=
        static_cast<double>(count[i]) * static_cast<float>(std::sqrt(static_cast<double>(nearest)));
  }
  return sum;
}
