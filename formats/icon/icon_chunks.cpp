#include <cstring>

#include "formats/icon/icon_alloc.h"
#include "formats/icon/icon_bytes.h"
#include "formats/icon/icon_chunks.h"
#include "formats/icon/icon_format.h"

namespace {

struct FaceSize {
  int width = 0;
  int height = 0;
};

// Decodes one "IMAG" chunk of `length` bytes into a new chunky image of the face's size, or none
// when the chunk is refused.
IconImage* decode_imag(const unsigned char* data, std::size_t length, FaceSize face,
                       IconImagStorage& storage) {
  if (length < IMAG_HEADER_SIZE) return nullptr;
  using L = ImagHeaderLayout;
  std::uint8_t transparent = data[L::transparent_index];
  std::uint8_t colours_minus_1 = data[L::colours_minus_1];
  std::uint8_t flags = data[L::imag_flags];
  std::uint8_t pixel_compression = data[L::pixel_compression];
  std::uint8_t palette_compression = data[L::palette_compression];
  std::uint8_t bits = data[L::bits_per_pixel];
  std::size_t pixel_size =
      ((data[L::pixel_size_minus_1] << 8) | data[L::pixel_size_minus_1 + 1]) + 1u;
  std::size_t palette_size =
      ((data[L::palette_size_minus_1] << 8) | data[L::palette_size_minus_1 + 1]) + 1u;

  // Stored sizes that reach past the chunk are cut back to it.
  std::size_t avail = length - IMAG_HEADER_SIZE;
  std::size_t p = pixel_size < avail ? pixel_size : avail;
  std::size_t q = palette_size < avail - p ? palette_size : avail - p;
  if (pixel_compression > IMAG_RUN_LENGTH || palette_compression > IMAG_RUN_LENGTH) return nullptr;
  // Run-length values are 1 to 8 bits wide; any other width describes no real image.
  if (pixel_compression == IMAG_RUN_LENGTH && (bits < 1 || bits > RUN_VALUE_MAX_BITS))
    return nullptr;

  // Face sizes are 1 to 256, so n is at most 65536 and every count below fits an int.
  int n = face.width * face.height;
  int c = (flags & HAS_PALETTE) ? colours_minus_1 + 1 : 0;
  std::size_t total = chunky_data_size(static_cast<std::size_t>(n), static_cast<std::size_t>(c));
  IconImage* image = icon_image_alloc(total);
  if (!image) return nullptr;
  unsigned char* pixels = icon_image_pixels(image);
  const unsigned char* pixel_data = data + IMAG_HEADER_SIZE;
  if (icon_unpack(pixel_data, static_cast<int>(p), pixels, n, bits, pixel_compression) != n ||
      icon_unpack(pixel_data + p, static_cast<int>(q), pixels + n + CHUNKY_TAIL_SIZE, 3 * c,
                  PALETTE_VALUE_BITS, palette_compression) != 3 * c) {
    icon_image_free(image);
    return nullptr;
  }
  storage = {true, pixel_compression, palette_compression, bits, p, q};
  image->img_width = static_cast<std::int16_t>(face.width);
  image->img_height = static_cast<std::int16_t>(face.height);
  image->img_depth = CHUNKY_IMAGE_DEPTH;
  image->img_data = pixels;
  chunky_write_tail(pixels, static_cast<std::size_t>(n), transparent, colours_minus_1, flags);
  return image;
}

}  // namespace

void icon_read_chunks(IconRecord* icon, const unsigned char* payload, std::size_t length) {
  icon_read_chunks_report(icon, payload, length, nullptr);
}

void icon_read_chunks_report(IconRecord* icon, const unsigned char* payload, std::size_t length,
                             IconLoadReport* report) {
  const unsigned char* chunk = payload;
  std::size_t remaining = length;
  bool face_seen = false;
  FaceSize face;
  int images = 0;
  while (remaining >= CHUNK_HEADER_SIZE) {
    std::uint32_t stored = be32_at(chunk + 4);
    remaining -= CHUNK_HEADER_SIZE;
    std::size_t size = (stored & 0x80000000u) ? remaining : stored;
    if (size > remaining) return;
    const unsigned char* data = chunk + CHUNK_HEADER_SIZE;

    if (std::memcmp(chunk, CHUNK_FACE, 4) == 0) {
      // Once an "IMAG" has taken a place its size is fixed: a later "FACE" would leave the box
      // and the images of different sizes, so it is skipped.
      if (size >= FACE_MIN_LENGTH && images == 0) {
        // Stored as size - 1 in one unsigned byte: 1 to 256.
        face.width = data[0] + 1;
        face.height = data[1] + 1;
        icon->box_width = static_cast<std::int16_t>(face.width);
        icon->box_height = static_cast<std::int16_t>(face.height);
        face_seen = true;
      }
    } else if (std::memcmp(chunk, CHUNK_IMAG, 4) == 0 && face_seen && images < 2) {
      // A refused chunk still takes its place.
      IconImage** place = images == 0 ? &icon->image : &icon->select_image;
      IconImagStorage storage;
      if (IconImage* decoded = decode_imag(data, size, face, storage)) {
        if (report && report->keep_replaced && !report->replaced[images]) {
          report->replaced[images] = *place;
        } else {
          icon_image_free(*place);
        }
        *place = decoded;
        if (report) report->imag[images] = storage;
      }
      ++images;
    }

    std::size_t step = size + (size & 1);
    if (step > remaining) return;  // an odd chunk that ends the payload has no pad byte to skip
    chunk += CHUNK_HEADER_SIZE + step;
    remaining -= step;
  }
}
