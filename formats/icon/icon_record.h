#pragma once
// In-memory form of a loaded icon file. A record owns everything its pointers reach; release it
// with icon_free (icon_loader.h). Each image, each text and the drawer record is one allocation.

#include <cstddef>
#include <cstdint>

#include "formats/icon/icon_format.h"

// One image: these fixed fields, directly followed in the same allocation by the pixel bytes.
// Planar images (img_depth 1 to 8) hold the plane data as stored in the file; chunky images
// (img_depth -1) hold one colour index per pixel, then transparent index, colours - 1, flags and
// an RGB palette.
struct IconImage {
  std::int16_t img_left;
  std::int16_t img_top;
  std::int16_t img_width;
  std::int16_t img_height;
  std::int16_t img_depth;   // 1..8 planar; -1 chunky
  unsigned char* img_data;  // points just past these fields, or none
  std::uint8_t plane_mask;
  std::uint8_t plane_fill;
  std::uintptr_t next_image_ref;
};

inline constexpr std::int16_t CHUNKY_IMAGE_DEPTH = -1;

// The pixel bytes of an image, planar or chunky, are laid out by the functions below; readers,
// writers and renderers use them rather than offsets of their own.

// Planar: the colour index of pixel (x, y) of an image with pixel data. Start from plane_fill
// without the plane_mask bits; for each plane_mask bit from the lowest, while stored planes
// remain, the next plane (img_height rows of row_bytes(img_width) bytes, leftmost pixel in bit 7)
// supplies that index bit.
inline int planar_pixel_index(const IconImage& image, int x, int y) {
  const std::size_t stride = row_bytes(image.img_width);
  const std::size_t column = static_cast<std::size_t>(x) / 8;
  const int bit_in_byte = 7 - x % 8;
  int v = image.plane_fill & ~image.plane_mask;
  int plane = 0;
  for (int bit = 0; bit < 8 && plane < image.img_depth; ++bit) {
    if (!(image.plane_mask >> bit & 1)) continue;
    const std::size_t row =
        (static_cast<std::size_t>(plane) * static_cast<std::size_t>(image.img_height) +
         static_cast<std::size_t>(y)) *
        stride;
    if (image.img_data[row + column] >> bit_in_byte & 1) v |= 1 << bit;
    ++plane;
  }
  return v;
}

// Chunky (img_depth CHUNKY_IMAGE_DEPTH): n = img_width x img_height colour indices, then a tail
// of CHUNKY_TAIL_SIZE bytes (transparent index, colours - 1, the "IMAG" flags), then the palette,
// 3 bytes (red, green, blue) per colour when the flags have HAS_PALETTE.
inline constexpr std::size_t CHUNKY_TAIL_SIZE = 3;
struct ChunkyTailLayout {
  static constexpr std::size_t transparent_index = 0;  // 255 without HAS_TRANSPARENT
  static constexpr std::size_t colours_minus_1 = 1;    // 255 without HAS_PALETTE
  static constexpr std::size_t flags = 2;              // imag_flags as stored
};

inline std::size_t chunky_pixel_count(const IconImage& image) {
  return static_cast<std::size_t>(image.img_width) * static_cast<std::size_t>(image.img_height);
}
inline const unsigned char* chunky_tail(const IconImage& image) {
  return image.img_data + chunky_pixel_count(image);
}
inline std::uint8_t chunky_transparent_index(const IconImage& image) {
  return chunky_tail(image)[ChunkyTailLayout::transparent_index];
}
inline std::uint8_t chunky_colours_minus_1(const IconImage& image) {
  return chunky_tail(image)[ChunkyTailLayout::colours_minus_1];
}
inline std::uint8_t chunky_flags(const IconImage& image) {
  return chunky_tail(image)[ChunkyTailLayout::flags];
}
inline bool chunky_has_palette(const IconImage& image) {
  return (chunky_flags(image) & HAS_PALETTE) != 0;
}
inline bool chunky_has_transparent(const IconImage& image) {
  return (chunky_flags(image) & HAS_TRANSPARENT) != 0;
}
// Palette colours: colours - 1 + 1 with HAS_PALETTE, otherwise 0.
inline int chunky_colour_count(const IconImage& image) {
  return chunky_has_palette(image) ? chunky_colours_minus_1(image) + 1 : 0;
}
// The palette, 3 bytes per colour; only chunky_colour_count(image) colours are there.
inline const unsigned char* chunky_palette(const IconImage& image) {
  return chunky_tail(image) + CHUNKY_TAIL_SIZE;
}
// Pixel bytes of a chunky image of n pixels and c palette colours.
inline constexpr std::size_t chunky_data_size(std::size_t n, std::size_t c) {
  return n + CHUNKY_TAIL_SIZE + 3 * c;
}
// Pixel bytes of a chunky image as it stands (pixels, tail and palette).
inline std::size_t chunky_image_bytes(const IconImage& image) {
  return chunky_data_size(chunky_pixel_count(image),
                          static_cast<std::size_t>(chunky_colour_count(image)));
}
// Writes the tail after the n pixels of a chunky image being built from an "IMAG" chunk.
inline void chunky_write_tail(unsigned char* pixels, std::size_t n, std::uint8_t transparent_index,
                              std::uint8_t colours_minus_1, std::uint8_t flags) {
  unsigned char* tail = pixels + n;
  tail[ChunkyTailLayout::transparent_index] = (flags & HAS_TRANSPARENT) ? transparent_index : 255;
  tail[ChunkyTailLayout::colours_minus_1] = (flags & HAS_PALETTE) ? colours_minus_1 : 255;
  tail[ChunkyTailLayout::flags] = flags;
}

struct DrawerRecord {
  std::int16_t win_left;
  std::int16_t win_top;
  std::int16_t win_width;
  std::int16_t win_height;
  std::uint8_t pen_a;
  std::uint8_t pen_b;
  std::uint32_t event_flags;
  std::uint32_t window_flags;
  std::uintptr_t window_ref_1;
  std::uintptr_t window_ref_2;
  std::uintptr_t window_ref_3;
  std::uintptr_t window_ref_4;
  std::uintptr_t window_ref_5;
  std::int16_t win_min_width;
  std::int16_t win_min_height;
  std::uint16_t win_max_width;
  std::uint16_t win_max_height;
  std::uint16_t window_kind;
  std::int32_t drawer_x;
  std::int32_t drawer_y;
  std::uint32_t drawer_flags;  // from the drawer extension; 0 when none was read
  std::uint16_t drawer_view;
};

struct IconRecord {
  std::uint16_t magic;
  std::uint16_t version;
  std::uintptr_t next_ref;
  std::int16_t box_left;
  std::int16_t box_top;
  std::int16_t box_width;
  std::int16_t box_height;
  std::uint16_t box_flags;
  std::uint16_t box_activation;
  std::uint16_t box_kind;
  IconImage* image;         // always present in a record handed out
  IconImage* select_image;  // or none
  std::uintptr_t text_ref;
  std::uint32_t exclude_mask;
  std::uintptr_t special_ref;
  std::uint16_t box_id;
  std::uintptr_t user_data;
  std::uint8_t icon_type;
  char* default_tool;  // or none
  char** tool_types;   // or none; ends with a null entry
  std::int32_t position_x;
  std::int32_t position_y;
  DrawerRecord* drawer;  // or none
  char* tool_window;     // or none
  std::uint32_t stack_size;
};
