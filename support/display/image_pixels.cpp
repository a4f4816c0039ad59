/*
 * Writes an icon image's pixels into an XImage whose buffer the caller has already attached. In
 * direct mode both kinds of image end in the same step: a row of one-byte indices is looked up in
 * a 256-entry table whose pixel values are already split into the XImage's byte order. Chunky
 * images hold such rows themselves, while planar ones have each row gathered from their bit planes
 * into the scratch buffer first. The per_pixel mode bypasses the tables and the scratch buffer.
 */
#include <X11/Xutil.h>

#include <array>
#include <cstring>

#include "support/display/image_pixels.h"

namespace {

// spread[b] holds, in memory order, one byte per pixel of the 8 pixels of plane byte b (0 or 1),
// the most significant bit first.
const std::array<std::uint64_t, 256>& spread_table() {
  static const std::array<std::uint64_t, 256> table = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
      unsigned char bytes[8];
      // Byte 0x81 becomes 1,0,0,0,0,0,0,1, the leftmost pixel at the lowest address whatever the
      // host's byte order.
      for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(b >> (7 - i) & 1);
      std::memcpy(&t[b], bytes, 8);
    }
    return t;
  }();
  return table;
}

// The pixel values of the 256 possible indices, laid out as ximage stores them.
struct PixelLut {
  unsigned long value[256];
  unsigned char bytes[256][4];
  int bytes_per_pixel;  // 1, 2 or 4 when the buffer is written directly; 0 otherwise
};

// Needs lut.value filled beforehand. For other layouts bytes stays unset, and store_row goes by
// value alone.
void lut_prepare(PixelLut& lut, const XImage* ximage) {
  const int bpp = ximage->format == ZPixmap ? ximage->bits_per_pixel : 0;
  lut.bytes_per_pixel = (bpp == 8 || bpp == 16 || bpp == 32) ? bpp / 8 : 0;
  if (lut.bytes_per_pixel == 0) return;
  const bool msb = ximage->byte_order == MSBFirst;
  const int n = lut.bytes_per_pixel;
  for (int v = 0; v < 256; ++v) {
    for (int i = 0; i < n; ++i) {
      // With 4 bytes, 0x00112233 is stored as 00 11 22 33 when MSBFirst and as 33 22 11 00
      // otherwise.
      const int shift = 8 * (msb ? n - 1 - i : i);
      lut.bytes[v][i] = static_cast<unsigned char>(lut.value[v] >> shift);
    }
  }
}

void store_row(XImage* ximage, int y, const unsigned char* indices, int width,
               const PixelLut& lut) {
  // Rows are bytes_per_line apart, which may include padding beyond the pixels.
  unsigned char* dst =
      reinterpret_cast<unsigned char*>(ximage->data) +
      static_cast<std::size_t>(y) * static_cast<std::size_t>(ximage->bytes_per_line);
  switch (lut.bytes_per_pixel) {
    case 1:
      for (int x = 0; x < width; ++x) dst[x] = lut.bytes[indices[x]][0];
      break;
    case 2:
      for (int x = 0; x < width; ++x) std::memcpy(dst + 2 * x, lut.bytes[indices[x]], 2);
      break;
    case 4:
      for (int x = 0; x < width; ++x) std::memcpy(dst + 4 * x, lut.bytes[indices[x]], 4);
      break;
    default:
      for (int x = 0; x < width; ++x) XPutPixel(ximage, x, y, lut.value[indices[x]]);
      break;
  }
}

}  // namespace

std::size_t image_pixels_scratch_size(int img_width) {
  // Rounded up to whole groups of 8, since planar_row_indices writes full groups: a width of 17
  // needs 24 bytes.
  return img_width > 0 ? (static_cast<std::size_t>(img_width) + 7) / 8 * 8 : 0;
}

void image_store_planar(XImage* ximage, const IconImage& image, const std::uint64_t* palette,
                        int palette_mask, PixelStoreMode mode, std::span<unsigned char> scratch) {
  const int width = image.img_width;
  const int height = image.img_height;
  if (mode == PixelStoreMode::per_pixel) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        XPutPixel(ximage, x, y, palette[planar_pixel_index(image, x, y) & palette_mask]);
      }
    }
    return;
  }

  PixelLut lut;
  // The mask keeps the lookup inside a short palette: with mask 7, index 9 takes entry 1.
  for (int v = 0; v < 256; ++v) lut.value[v] = palette[v & palette_mask];
  lut_prepare(lut, ximage);
  for (int y = 0; y < height; ++y) {
    planar_row_indices(image, y, scratch.data());
    store_row(ximage, y, scratch.data(), width, lut);
  }
}

void planar_row_indices(const IconImage& image, int y, unsigned char* indices) {
  // The planes in the order they fill the index bits: plane k gives the k-th selected bit.
  int plane_bit[8];
  int planes = 0;
  // A plane_mask of 0x0A at depth 2 gives bits 1 and 3, so plane 0 adds 2 to an index and plane 1
  // adds 8.
  for (int b = 0; b < 8 && planes < image.img_depth; ++b) {
    if (image.plane_mask >> b & 1) plane_bit[planes++] = b;
  }
  const auto& spread = spread_table();
  const std::size_t stride = row_bytes(image.img_width);
  // Bits outside plane_mask come from plane_fill; the selected ones start at 0, so the planes can
  // simply be ORed in.
  const unsigned char base = static_cast<unsigned char>(image.plane_fill & ~image.plane_mask);
  const std::size_t groups = image_pixels_scratch_size(image.img_width) / 8;
  std::memset(indices, base, groups * 8);
  for (int k = 0; k < planes; ++k) {
    const unsigned char* bits =
        image.img_data + (static_cast<std::size_t>(k) * static_cast<std::size_t>(image.img_height) +
                          static_cast<std::size_t>(y)) *
                             stride;
    for (std::size_t g = 0; g < groups; ++g) {
      std::uint64_t word;
      std::memcpy(&word, indices + 8 * g, 8);
      // Each byte of the spread word is 0 or 1 and the shift is at most 7, so no bit crosses into
      // a neighbouring pixel.
      word |= spread[bits[g]] << plane_bit[k];
      std::memcpy(indices + 8 * g, &word, 8);
    }
  }
}

void image_store_chunky(XImage* ximage, const IconImage& image, const unsigned long (&table)[256],
                        PixelStoreMode mode) {
  const int width = image.img_width;
  const int height = image.img_height;
  if (mode == PixelStoreMode::per_pixel) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x);
        XPutPixel(ximage, x, y, table[image.img_data[at]]);
      }
    }
    return;
  }
  PixelLut lut;
  std::memcpy(lut.value, table, sizeof lut.value);
  lut_prepare(lut, ximage);
  for (int y = 0; y < height; ++y) {
    // Chunky rows are packed at width bytes each, without padding.
    store_row(ximage, y,
              image.img_data + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width,
              lut);
  }
}
