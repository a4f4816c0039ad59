/*
 * Turns palette images into the bytes of a "FORM" container, which is built in memory before
 * anything reaches a stream. write_colour_images calls encode_colour_images, which puts the size
 * chunk first and then passes each image through encode_checked and append_chunk. encode_checked
 * refuses bad input before it touches its output, then has store_part choose the stored form of
 * the pixels and of the palette. Running out of memory surfaces as std::bad_alloc inside and
 * becomes a status at the two encode functions.
 */
#include <algorithm>
#include <new>
#include <utility>

#include "formats/icon/colour_image_writer.h"
#include "formats/icon/icon_format.h"
#include "formats/icon/run_length_encoder.h"

namespace {

void append_be16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  append_be16(out, value >> 16);
  append_be16(out, value);
}

void append_id(std::vector<std::uint8_t>& out, const char (&id)[4]) {
  out.insert(out.end(), id, id + 4);
}

// One stored part: the raw bytes, or their run-length code when that is shorter.
struct StoredPart {
  std::uint8_t compression = IMAG_RAW;
  std::vector<std::uint8_t> bytes;
};

// The buffer is first sized to run_length_bound so the packer has room for its longest code, then
// cut to what was used. A result of 0 counts as no code, and a code as long as the input loses to
// the raw bytes.
StoredPart store_part(std::span<const std::uint8_t> values, int bits) {
  StoredPart part;
  part.bytes.resize(run_length_bound(values.size(), bits));
  const std::size_t coded = pack_run_length(values, bits, part.bytes);
  if (coded != 0 && coded < values.size()) {
    part.compression = IMAG_RUN_LENGTH;
    part.bytes.resize(coded);
  } else {
    part.bytes.assign(values.begin(), values.end());
  }
  return part;
}

void append_chunk(std::vector<std::uint8_t>& out, const char (&id)[4],
                  std::span<const std::uint8_t> data) {
  append_id(out, id);
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  // The pad byte keeps the next chunk on an even offset and is not counted in the stored length:
  // 13 data bytes store length 13 but take 14. The reader steps over it by the same rule.
  if (data.size() % 2 != 0) out.push_back(0);
}

ColourImageStatus encode_checked(const ColourImage& image, int width, int height,
                                 std::vector<std::uint8_t>& out) {
  if (width < 1 || height < 1) return ColourImageStatus::bad_image;
  // Both sides are bounded before they are multiplied, so the pixel count stays small and the
  // product cannot overflow.
  if (width > FACE_MAX_SIDE || height > FACE_MAX_SIDE) return ColourImageStatus::too_large;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t colours = image.palette.size() / 3;
  if (image.indices.size() != n || image.palette.size() % 3 != 0 || colours < 1 ||
      colours > IMAG_MAX_COLOURS)
    return ColourImageStatus::bad_image;
  if (image.transparent < -1 || image.transparent >= static_cast<int>(colours))
    return ColourImageStatus::bad_image;
  // Each index must name a palette entry: with 4 colours, 3 passes and 4 is refused.
  if (std::any_of(image.indices.begin(), image.indices.end(),
                  [&](std::uint8_t index) { return index >= colours; }))
    return ColourImageStatus::bad_image;

  const int bits = palette_depth(static_cast<int>(colours));
  const StoredPart pixels = store_part(image.indices, bits);
  const StoredPart palette = store_part(image.palette, PALETTE_VALUE_BITS);
  if (pixels.bytes.size() > IMAG_MAX_STORED_BYTES || palette.bytes.size() > IMAG_MAX_STORED_BYTES)
    return ColourImageStatus::bad_image;

  using L = ImagHeaderLayout;
  const bool transparent = image.transparent >= 0;
  // Sizes are stored less one so that 65536 fits in two bytes, as 0xFF 0xFF. The subtraction
  // cannot wrap, since at least one pixel and one colour were required above and neither part is
  // ever empty.
  const std::size_t pixel_size = pixels.bytes.size() - 1;
  const std::size_t palette_size = palette.bytes.size() - 1;
  out.assign(IMAG_HEADER_SIZE, 0);
  out[L::transparent_index] = static_cast<std::uint8_t>(transparent ? image.transparent : 0);
  out[L::colours_minus_1] = static_cast<std::uint8_t>(colours - 1);
  // The flag tells a transparent index of 0 from no transparency, as both store 0 in the index
  // byte.
  out[L::imag_flags] = static_cast<std::uint8_t>(HAS_PALETTE | (transparent ? HAS_TRANSPARENT : 0));
  out[L::pixel_compression] = pixels.compression;
  out[L::palette_compression] = palette.compression;
  out[L::bits_per_pixel] = static_cast<std::uint8_t>(bits);
  out[L::pixel_size_minus_1] = static_cast<std::uint8_t>(pixel_size >> 8);
  out[L::pixel_size_minus_1 + 1] = static_cast<std::uint8_t>(pixel_size);
  out[L::palette_size_minus_1] = static_cast<std::uint8_t>(palette_size >> 8);
  out[L::palette_size_minus_1 + 1] = static_cast<std::uint8_t>(palette_size);
  out.insert(out.end(), pixels.bytes.begin(), pixels.bytes.end());
  out.insert(out.end(), palette.bytes.begin(), palette.bytes.end());
  return ColourImageStatus::ok;
}

}  // namespace

// The result is built in out itself, so no_memory can leave it partly filled, while a refused
// image leaves it as it was.
ColourImageStatus encode_imag_chunk(const ColourImage& image, int width, int height,
                                    std::vector<std::uint8_t>& out) {
  try {
    return encode_checked(image, width, height, out);
  } catch (const std::bad_alloc&) {
    return ColourImageStatus::no_memory;
  }
}

ColourImageStatus encode_colour_images(int width, int height, std::span<const ColourImage> images,
                                       std::vector<std::uint8_t>& container) {
  if (images.empty() || images.size() > 2) return ColourImageStatus::bad_image;
  try {
    std::vector<std::uint8_t> chunks;
    std::uint8_t face[FACE_MIN_LENGTH] = {};  // the bytes after the two sizes are not read
    // Sizes out of range leave the face bytes zero rather than narrowing them wrongly;
    // encode_checked then refuses the first image, so that face never gets out.
    if (width >= 1 && height >= 1 && width <= FACE_MAX_SIDE && height <= FACE_MAX_SIDE) {
      face[0] = static_cast<std::uint8_t>(width - 1);
      face[1] = static_cast<std::uint8_t>(height - 1);
    }
    // The size chunk has to come first, because the reader ignores an "IMAG" that precedes it.
    append_chunk(chunks, CHUNK_FACE, face);
    std::vector<std::uint8_t> imag;
    for (const ColourImage& image : images) {
      const ColourImageStatus status = encode_checked(image, width, height, imag);
      if (status != ColourImageStatus::ok) return status;
      append_chunk(chunks, CHUNK_IMAG, imag);
    }
    std::vector<std::uint8_t> built;
    built.reserve(CONTAINER_HEADER_SIZE + chunks.size());
    append_id(built, CONTAINER_MARK);
    // The length counts the type mark and the chunks with their padding, but not the container
    // mark or the length field.
    append_be32(built, static_cast<std::uint32_t>(sizeof CONTAINER_TYPE + chunks.size()));
    append_id(built, CONTAINER_TYPE);
    built.insert(built.end(), chunks.begin(), chunks.end());
    // Handed over only once everything has succeeded, so the caller's container keeps its old
    // bytes on any failure.
    container = std::move(built);
    return ColourImageStatus::ok;
  } catch (const std::bad_alloc&) {
    return ColourImageStatus::no_memory;
  }
}

ColourImageStatus write_colour_images(std::FILE* stream, int width, int height,
                                      std::span<const ColourImage> images) {
  std::vector<std::uint8_t> container;
  const ColourImageStatus status = encode_colour_images(width, height, images, container);
  if (status == ColourImageStatus::ok) std::fwrite(container.data(), 1, container.size(), stream);
  return status;
}
