#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/picture_icons/picture_contents.h"
#include "tools/picture_icons/picture_png.h"

namespace {

// At most this many ancillary chunks are kept by libpng (text, unknown and suggested-palette
// chunks); the pixels need none of them.
constexpr png_uint_32 PNG_MAX_KEPT_CHUNKS = 64;

// What libpng's callbacks share: the bytes still to read, and the message of the error that
// ended the decoding (a fixed array: the error callback leaves by longjmp, past any destructor).
struct PngState {
  std::span<const std::uint8_t> left;
  char message[200] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (length > state->left.size()) png_error(png, "read past the end of the file");
  std::memcpy(data, state->left.data(), length);
  state->left = state->left.subspan(length);
}

// libpng's read and info structures, freed however the decoding ends.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngRead() = default;
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
  ~PngRead() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// The setjmp frames: an error inside libpng leaves by longjmp to the setjmp below, so these
// functions hold nothing with a destructor (whatever they fill lives in the caller) and read no
// local changed after setjmp. 0 on success, 1 after an error.

// The header read and the transforms set for 8-bit RGBA; the size left in width and height.
int png_read_header(png_structp png, png_infop info, const PictureRequest& request,
                    png_uint_32& width, png_uint_32& height) {
  if (setjmp(png_jmpbuf(png))) return 1;
  // The box's sides bound the picture before its rows are allocated.
  png_set_user_limits(png, static_cast<png_uint_32>(request.size),
                      static_cast<png_uint_32>(request.size));
  png_set_chunk_malloc_max(png, PNG_MAX_ANCILLARY_CHUNK);
  png_set_chunk_cache_max(png, PNG_MAX_KEPT_CHUNKS);
  png_read_info(png, info);
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (transparency) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return 0;
}

int png_read_rows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_read_image(png, rows);
  png_read_end(png, info);
  return 0;
}

PictureResult png_failed(const PngState& state) {
  return {PictureStatus::undecodable, 0,
          std::string("PNG: ") + (state.message[0] != '\0' ? state.message : "cannot be read")};
}

}  // namespace

bool picture_png_takes(const PictureHeader& header, const PictureRequest& request) {
  if (header.format != PictureFormat::png || header.truncated || header.width < 1 ||
      header.height < 1) {
    return false;
  }
  int width = 0, height = 0;
  picture_target_size(header.width, header.height, request, width, height);
  return width == header.width && height == header.height;
}

PictureResult picture_png_decode(std::span<const std::uint8_t> bytes, const PictureRequest& request,
                                 RgbaPicture& out) {
  if (bytes.size() > PICTURE_MAX_BYTES) {
    return picture_too_large("more than " + std::to_string(PICTURE_MAX_BYTES) + " bytes");
  }
  const PictureHeader header = read_picture_header(bytes);
  if (header.format == PictureFormat::png && header.truncated) {
    return {PictureStatus::undecodable, 0, "truncated PNG picture"};
  }
  if (!picture_png_takes(header, request)) {
    return {PictureStatus::undecodable, 0, "not a PNG at its own size"};
  }
  std::vector<std::uint8_t> kept;
  if (PictureResult result = picture_png_contents_check(bytes, kept);
      result.status != PictureStatus::ok) {
    return result;
  }
  PngState state;
  state.left = kept.empty() ? bytes : std::span<const std::uint8_t>(kept);

  PngRead read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (read.png == nullptr) return {PictureStatus::out_of_memory, 0, {}};
  read.info = png_create_info_struct(read.png);
  if (read.info == nullptr) return {PictureStatus::out_of_memory, 0, {}};
  png_set_read_fn(read.png, &state, on_read);

  png_uint_32 width = 0, height = 0;
  if (png_read_header(read.png, read.info, request, width, height) != 0) return png_failed(state);
  if (width < 1 || height < 1 || width > static_cast<png_uint_32>(request.size) ||
      height > static_cast<png_uint_32>(request.size) ||
      static_cast<std::int64_t>(width) * height > PICTURE_MAX_PIXELS) {
    return picture_too_large(picture_pixels_text(width, height, PICTURE_MAX_PIXELS));
  }
  if (static_cast<int>(width) != header.width || static_cast<int>(height) != header.height ||
      png_get_rowbytes(read.png, read.info) != std::size_t{width} * 4 ||
      png_get_bit_depth(read.png, read.info) != 8 || png_get_channels(read.png, read.info) != 4) {
    return {PictureStatus::undecodable, 0, "unsupported sample layout"};
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgba.assign(std::size_t{width} * height * 4, 0);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.rgba.data() + std::size_t{y} * width * 4;
  if (png_read_rows(read.png, read.info, rows.data()) != 0) {
    out = {};
    return png_failed(state);
  }
  return {};
}
