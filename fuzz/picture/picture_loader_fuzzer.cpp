// The picture loader's front on any bytes: the format told by the first bytes, the checks that a
// file is whole, the checks of what a picture holds inside (a PNG's chunks; an SVG's elements,
// entities and embedded pictures, whose sizes the picture library reads), and the caps applied
// while the picture library decodes the bitmap formats (a compressed picture uncompressed
// first). The first byte chooses the box. SVG is not rendered here: the renderer's time is
// bounded by the decoder process.
//
// A file found whole stays whole with more bytes after it; a picture that decodes fits its box;
// a refusal says why; a PNG kept without its text chunks passes the check again unchanged. A PNG
// at its own size is also decoded by libpng itself, as the tools' forked child does: what it
// decodes, the picture library decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "tools/picture_icons/picture_contents.h"
#include "tools/picture_icons/picture_decode.h"
#include "tools/picture_icons/picture_header.h"
#include "tools/picture_icons/picture_png.h"

namespace {

bool bitmap(PictureFormat format) {
  return format != PictureFormat::unknown && format != PictureFormat::svg &&
         format != PictureFormat::gzip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (std::size_t{1} << 16)) return 0;
  PictureRequest request;
  request.size = 1 + (data[0] & 0x3F);
  request.size_given = (data[0] & 0x40) != 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  const PictureHeader header = read_picture_header(bytes);
  std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
  longer.push_back(0);
  const PictureHeader longer_header = read_picture_header(longer);
  if (longer_header.format == header.format && !header.truncated && longer_header.truncated) {
    abort();
  }

  PictureFormat inner = header.format;
  std::vector<std::uint8_t> uncompressed;
  std::span<const std::uint8_t> inner_bytes = bytes;
  if (header.format == PictureFormat::gzip) {
    const PictureResult result = uncompress_picture(bytes, uncompressed);
    if (result.status == PictureStatus::ok && uncompressed.size() > PICTURE_MAX_BYTES) abort();
    if (result.status != PictureStatus::ok && result.reason.empty()) abort();
    inner = read_picture_header(uncompressed).format;
    inner_bytes = uncompressed;
  }

  std::vector<std::uint8_t> kept;
  const PictureResult checked = picture_contents_check(inner_bytes, inner, kept);
  if (checked.status != PictureStatus::ok && checked.reason.empty()) abort();
  if (checked.status == PictureStatus::ok && !kept.empty()) {
    if (inner != PictureFormat::png) abort();
    std::vector<std::uint8_t> again;
    if (picture_contents_check(kept, inner, again).status != PictureStatus::ok || !again.empty()) {
      abort();
    }
  }
  if (!bitmap(inner)) return 0;

  RgbaPicture picture;
  const PictureResult result = decode_picture(bytes, request, picture);
  if (result.status == PictureStatus::ok) {
    if (picture.width < 1 || picture.height < 1 || picture.width > request.size ||
        picture.height > request.size) {
      abort();
    }
    if (picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) {
      abort();
    }
  } else if (result.status != PictureStatus::out_of_memory && result.reason.empty()) {
    abort();
  }

  RgbaPicture lean;
  const PictureResult lean_result = picture_png_decode(bytes, request, lean);
  if (lean_result.status != PictureStatus::ok && lean_result.reason.empty() &&
      lean_result.status != PictureStatus::out_of_memory) {
    abort();
  }
  if (lean_result.status == PictureStatus::ok) {
    if (!picture_png_takes(header, request) || result.status != PictureStatus::ok ||
        lean.width != picture.width || lean.height != picture.height || lean.rgba != picture.rgba) {
      abort();
    }
  }
  return 0;
}
