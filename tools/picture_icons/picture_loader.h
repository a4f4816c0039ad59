#pragma once
// Pictures of any format the desktop's picture library (GdkPixbuf) reads, as 8-bit RGBA at the
// size an icon wants: bitmaps larger than the target are scaled down with a smoothing filter,
// scalable pictures (SVG) are rendered at the target size itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Red, green, blue, alpha per pixel, not premultiplied; rows top to bottom.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* pixel(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                             4;
  }
};

struct PictureRequest {
  int size = 64;            // the box the result must fit in
  bool size_given = false;  // true: fit the box also by scaling up
};

// Caps on what one picture may cost, far above what any icon needs: the bytes of the file (and
// of a compressed picture once uncompressed), and the pixels a bitmap is decoded into. JPEG is
// decoded at the size it is wanted at (down to an eighth of its own), so it may be larger,
// unless it is progressive: then the whole picture is held while it decodes.
inline constexpr std::size_t PICTURE_MAX_BYTES = std::size_t{16} << 20;
inline constexpr std::int64_t PICTURE_MAX_PIXELS = std::int64_t{1} << 23;
inline constexpr std::int64_t PICTURE_MAX_JPEG_PIXELS = std::int64_t{1} << 26;

// Caps on what a small file may hold that costs far more than its bytes once decoded. PNG: its
// ancillary chunks (metadata the pixels do not need), each and together; its text chunks, whose
// compressed kinds inflate up to a thousandfold, are left out before decoding, and inside an
// SVG, where they cannot be, the compressed ones are capped together. SVG: its elements (each
// costs the renderer about a kilobyte), how deep they nest, how deep SVG pictures embed SVG
// pictures, and the pixels of the bitmaps it embeds (decoded whole by the renderer, whatever
// the size drawn), each and together.
inline constexpr std::uint32_t PNG_MAX_ANCILLARY_CHUNK = std::uint32_t{256} << 10;
inline constexpr std::uint64_t PNG_MAX_ANCILLARY_BYTES = std::uint64_t{1} << 20;
inline constexpr std::uint64_t PNG_MAX_EMBEDDED_COMPRESSED_TEXT = std::uint64_t{16} << 10;
inline constexpr std::size_t SVG_MAX_ELEMENTS = 20000;
inline constexpr int SVG_MAX_DEPTH = 128;
inline constexpr int SVG_MAX_EMBEDDING = 2;

enum class PictureStatus {
  ok,
  read_failed,    // the stream reported an error; `error` holds errno
  too_large,      // more bytes or pixels than the caps; `reason` says which
  undecodable,    // the library could not make a picture of it; `reason` says why
  out_of_memory,  // the library could not allocate the result
  too_slow,       // the decoder was ended at its time limit; `reason` says so
};

struct PictureResult {
  PictureStatus status = PictureStatus::ok;
  int error = 0;
  std::string reason;  // on one line
};

// The size a width x height picture is given for the request: unchanged when it fits and no
// size was asked for, else scaled to fit the box with its aspect ratio kept (each side at
// least 1).
void picture_target_size(int width, int height, const PictureRequest& request, int& out_width,
                         int& out_height);

// Reads the stream to its end, up to PICTURE_MAX_BYTES. The stream is not closed.
PictureResult read_picture_bytes(std::FILE* stream, std::vector<std::uint8_t>& bytes);

// Reads the stream to its end and decodes it in the picture decoder (picture_decoder.h). The
// stream is not closed.
PictureResult load_picture(std::FILE* stream, const PictureRequest& request, RgbaPicture& out);

// "WIDTHxHEIGHT pixels (at most CAP)", for the reasons.
std::string picture_pixels_text(std::int64_t width, std::int64_t height, std::int64_t cap);

// Refused by a cap: "picture too large: " and the reason.
PictureResult picture_too_large(const std::string& reason);

// The reason for a failure, without a newline ("" for ok).
std::string picture_result_message(const PictureResult& result);
