/*
 * Reads a whole picture stream into memory under a byte cap, then hands the bytes to the picture
 * decoder. A failed read returns before the decoder is called and leaves `out` untouched. Failures
 * travel as a PictureResult, whose status decides how its message text is made.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "tools/picture_icons/picture_decoder.h"
#include "tools/picture_icons/picture_loader.h"

void picture_target_size(int width, int height, const PictureRequest& request, int& out_width,
                         int& out_height) {
  const int box = request.size;
  if (!request.size_given && width <= box && height <= box) {
    out_width = width;
    out_height = height;
    return;
  }
  // The tighter side sets the scale: 200x100 in a box of 64 gives 0.32, so 64x32. For 1000x2 the
  // height rounds to 0 and the clamp lifts it to 1.
  const double scale =
      std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  out_width = std::clamp(static_cast<int>(std::lround(width * scale)), 1, box);
  out_height = std::clamp(static_cast<int>(std::lround(height * scale)), 1, box);
}

std::string picture_pixels_text(std::int64_t width, std::int64_t height, std::int64_t cap) {
  return std::to_string(width) + "x" + std::to_string(height) + " pixels (at most " +
         std::to_string(cap) + ")";
}

PictureResult picture_too_large(const std::string& reason) {
  return {PictureStatus::too_large, 0, "picture too large: " + reason};
}

PictureResult read_picture_bytes(std::FILE* stream, std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> buffer(std::size_t{64} << 10);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream);
    if (got == 0) break;
    // Checked before the append, so `bytes` never grows past the cap; a file of exactly the cap
    // passes.
    if (bytes.size() + got > PICTURE_MAX_BYTES) {
      return picture_too_large("more than " + std::to_string(PICTURE_MAX_BYTES) + " bytes");
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // fread gives 0 at the end and on an error alike; the stream's error flag tells them apart.
  if (std::ferror(stream)) return {PictureStatus::read_failed, errno, {}};
  return {};
}

PictureResult load_picture(std::FILE* stream, const PictureRequest& request, RgbaPicture& out) {
  std::vector<std::uint8_t> bytes;
  if (PictureResult result = read_picture_bytes(stream, bytes);
      result.status != PictureStatus::ok) {
    return result;
  }
  return picture_decoder_decode(bytes, request, out);
}

std::string picture_result_message(const PictureResult& result) {
  switch (result.status) {
    case PictureStatus::ok:
      return {};
    case PictureStatus::read_failed:
      return std::strerror(result.error);
    case PictureStatus::too_large:
      return result.reason.empty() ? "picture too large" : result.reason;
    case PictureStatus::undecodable:
    case PictureStatus::too_slow:
      return result.reason;
    case PictureStatus::out_of_memory:
      // The PNG decoder reports this status with an empty reason.
      return result.reason.empty() ? "out of memory" : result.reason;
  }
  return {};
}
