#pragma once
// IconImage records built in the test: the fixed fields followed, in one allocation, by the
// pixel bytes the test spells out.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/icon/icon_record.h"

struct ImageFree {
  void operator()(IconImage* image) const { std::free(image); }
};
using ImagePtr = std::unique_ptr<IconImage, ImageFree>;

struct ImageShape {
  int width;
  int height;
  int depth;  // planes, or CHUNKY_IMAGE_DEPTH
  int left = 0;
  int top = 0;
  std::uint8_t plane_mask = 0xff;
  std::uint8_t plane_fill = 0;
};

inline ImagePtr make_image(const ImageShape& shape, const std::vector<std::uint8_t>& bytes) {
  auto* image = static_cast<IconImage*>(std::calloc(1, sizeof(IconImage) + bytes.size() + 1));
  image->img_left = static_cast<std::int16_t>(shape.left);
  image->img_top = static_cast<std::int16_t>(shape.top);
  image->img_width = static_cast<std::int16_t>(shape.width);
  image->img_height = static_cast<std::int16_t>(shape.height);
  image->img_depth = static_cast<std::int16_t>(shape.depth);
  image->img_data = reinterpret_cast<unsigned char*>(image + 1);
  image->plane_mask = shape.plane_mask;
  image->plane_fill = shape.plane_fill;
  if (!bytes.empty()) std::memcpy(image->img_data, bytes.data(), bytes.size());
  return ImagePtr(image);
}

// Plane bytes for a width x height image with `stride` bytes per plane row: bit k of
// plane_bits[y * width + x] is pixel (x, y) of plane k, most significant bit first in a byte.
inline std::vector<std::uint8_t> planar_bytes(int width, int height, int depth, int stride,
                                              const std::vector<std::uint8_t>& plane_bits) {
  std::vector<std::uint8_t> bytes(static_cast<size_t>(depth * height * stride), 0);
  for (int k = 0; k < depth; ++k) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (plane_bits[static_cast<size_t>(y * width + x)] >> k & 1) {
          bytes[static_cast<size_t>((k * height + y) * stride + x / 8)] |=
              static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
      }
    }
  }
  return bytes;
}

using Rgb = std::array<std::uint8_t, 3>;

// Chunky bytes: the indices, the transparent index, colours - 1, flags, then the colour table.
inline std::vector<std::uint8_t> chunky_bytes(const std::vector<std::uint8_t>& indices,
                                              const std::vector<Rgb>& colours, std::uint8_t flags,
                                              std::uint8_t transparent = 0) {
  std::vector<std::uint8_t> bytes(indices);
  bytes.push_back(transparent);
  bytes.push_back(static_cast<std::uint8_t>(colours.empty() ? 255 : colours.size() - 1));
  bytes.push_back(flags);
  for (const Rgb& c : colours) bytes.insert(bytes.end(), c.begin(), c.end());
  return bytes;
}

inline constexpr std::uint8_t HAS_TRANSPARENT_FLAG = 1;
inline constexpr std::uint8_t HAS_PALETTE_FLAG = 2;
