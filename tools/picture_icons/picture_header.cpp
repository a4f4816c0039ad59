#include <algorithm>
#include <iterator>
#include <string_view>

#include "tools/picture_icons/picture_header.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Every read goes through one cursor that knows how many bytes remain; a read past the end
// marks the cursor short, which is what a cut-off file looks like.
class ByteCursor {
 public:
  explicit ByteCursor(Bytes bytes, std::size_t at = 0) : bytes_(bytes), at_(at) {
    if (at_ > bytes_.size()) {
      at_ = bytes_.size();
      short_ = true;
    }
  }
  bool short_read() const { return short_; }
  bool at_end() const { return at_ >= bytes_.size(); }
  std::size_t position() const { return at_; }
  std::size_t remaining() const { return bytes_.size() - at_; }

  void skip(std::size_t count) {
    if (count > remaining()) {
      at_ = bytes_.size();
      short_ = true;
      return;
    }
    at_ += count;
  }
  std::uint32_t u8() {
    if (remaining() < 1) {
      short_ = true;
      return 0;
    }
    return bytes_[at_++];
  }
  std::uint32_t le16() {
    const std::uint32_t low = u8();
    return low | u8() << 8;
  }
  std::uint32_t be16() {
    const std::uint32_t high = u8();
    return high << 8 | u8();
  }
  std::uint32_t le32() {
    const std::uint32_t low = le16();
    return low | le16() << 16;
  }
  std::uint32_t be32() {
    const std::uint32_t high = be16();
    return high << 16 | be16();
  }

 private:
  Bytes bytes_;
  std::size_t at_;
  bool short_ = false;
};

bool starts_with(Bytes bytes, std::string_view what) {
  return bytes.size() >= what.size() &&
         std::equal(what.begin(), what.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The picture library picks a loader through the shared MIME database, which it finds through
// $XDG_DATA_DIRS; the common formats are told by their first bytes here, so that a data
// directory list without that database (a private desktop tree) still reads them.
PictureFormat sniff(Bytes bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x89PNG\r\n\x1A\n"sv)) return PictureFormat::png;
  if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return PictureFormat::jpeg;
  if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return PictureFormat::gif;
  if (starts_with(bytes, "/* XPM */"sv)) return PictureFormat::xpm;
  if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv)) return PictureFormat::tiff;
  if (starts_with(bytes, "\0\0\1\0"sv)) return PictureFormat::ico;
  if (starts_with(bytes, "BM"sv)) return PictureFormat::bmp;
  if (starts_with(bytes, "\x1F\x8B"sv)) return PictureFormat::gzip;
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') {
    return PictureFormat::pnm;
  }
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                              std::min<std::size_t>(bytes.size(), 4096));
  if (head.find("<svg") != std::string_view::npos) return PictureFormat::svg;
  return PictureFormat::unknown;
}

// The size the first chunk, IHDR, gives, where it fits an int.
void png_size(Bytes bytes, PictureHeader& header) {
  PngChunk chunk;
  if (!png_chunk_at(bytes, 8, chunk) || chunk.type != PNG_IHDR || chunk.length != 13) return;
  ByteCursor fields(bytes, chunk.start + 8);
  const std::uint32_t width = fields.be32(), height = fields.be32();
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return;
  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
}

// Chunks up to IEND.
bool png_truncated(Bytes bytes) {
  PngChunk chunk;
  for (std::size_t at = 8; png_chunk_at(bytes, at, chunk); at = chunk.end) {
    if (chunk.type == PNG_IEND) return false;
  }
  return true;
}

// Segments up to the first scan, then the scans' entropy-coded data, in which a 0xFF byte is
// always followed by 0x00 or a restart marker, up to the end-of-image marker.
void jpeg_check(Bytes bytes, PictureHeader& header) {
  ByteCursor at(bytes, 2);
  bool in_scan = false;
  for (;;) {
    if (at.at_end()) {
      header.truncated = true;
      return;
    }
    std::uint32_t byte = at.u8();
    if (byte != 0xFF) {
      if (in_scan) continue;
      return;  // not a marker: the library tells what is wrong
    }
    std::uint32_t marker = at.u8();
    while (marker == 0xFF) marker = at.u8();  // fill bytes
    if (at.short_read()) {
      header.truncated = true;
      return;
    }
    if (in_scan && (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7))) continue;
    if (marker == 0xD9) return;                                          // end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    const std::size_t start = at.position();
    const std::uint32_t length = at.be16();
    if (at.short_read()) {
      header.truncated = true;
      return;
    }
    if (length < 2) return;
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && header.width == 0) {
      ByteCursor fields(bytes, start + 3);
      header.height = static_cast<int>(fields.be16());
      header.width = static_cast<int>(fields.be16());
      header.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    }
    at = ByteCursor(bytes, start + length);
    if (at.short_read()) {
      header.truncated = true;
      return;
    }
    in_scan = marker == 0xDA;
  }
}

// Data sub-blocks: a length byte, that many bytes, up to a length of 0.
bool skip_sub_blocks(ByteCursor& at) {
  for (;;) {
    const std::uint32_t length = at.u8();
    if (at.short_read()) return false;
    if (length == 0) return true;
    at.skip(length);
  }
}

// The screen, then extensions and images up to the trailer.
bool gif_truncated(Bytes bytes) {
  ByteCursor at(bytes, 10);
  const std::uint32_t flags = at.u8();
  at.skip(2);
  if (flags & 0x80) at.skip(std::size_t{3} << ((flags & 7) + 1));
  for (;;) {
    const std::uint32_t block = at.u8();
    if (at.short_read()) return true;
    if (block == 0x3B) return false;  // trailer
    if (block == 0x21) {
      at.skip(1);  // label
      if (!skip_sub_blocks(at)) return true;
    } else if (block == 0x2C) {
      at.skip(8);  // position and size
      const std::uint32_t image_flags = at.u8();
      if (image_flags & 0x80) at.skip(std::size_t{3} << ((image_flags & 7) + 1));
      at.skip(1);  // LZW code size
      if (!skip_sub_blocks(at)) return true;
    } else {
      return false;  // not a block: the library tells what is wrong
    }
  }
}

// An array of `count` SHORT or LONG values of a TIFF entry: inline when it fits in four bytes.
struct TiffArray {
  std::uint32_t type = 0;
  std::uint32_t count = 0;
  std::size_t at = 0;  // where the values start
};

// The bytes of one value of a TIFF field type; 0 for types this check does not know.
std::uint64_t tiff_type_size(std::uint32_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

// The directory of the first image and every value it points to, the strips or tiles among
// them, must lie inside the file.
bool tiff_truncated(Bytes bytes) {
  const bool little = bytes[0] == 'I';
  const auto u16 = [little](ByteCursor& c) { return little ? c.le16() : c.be16(); };
  const auto u32 = [little](ByteCursor& c) { return little ? c.le32() : c.be32(); };
  ByteCursor at(bytes, 4);
  at = ByteCursor(bytes, u32(at));
  const std::uint32_t entries = u16(at);
  if (at.short_read()) return true;
  TiffArray offsets, counts;
  for (std::uint32_t k = 0; k < entries; ++k) {
    const std::uint32_t tag = u16(at);
    const std::uint32_t type = u16(at);
    const std::uint32_t count = u32(at);
    const std::size_t value_at = at.position();
    const std::uint32_t value = u32(at);
    if (at.short_read()) return true;
    const std::uint64_t length = std::uint64_t{count} * tiff_type_size(type);
    if (length > 4 && (value > bytes.size() || length > bytes.size() - value)) return true;
    if (type != 3 && type != 4) continue;
    const TiffArray array{type, count, length <= 4 ? value_at : value};
    if (tag == 273 || tag == 324) offsets = array;  // strip or tile offsets
    if (tag == 279 || tag == 325) counts = array;   // their byte counts
  }
  const std::uint32_t pieces = std::min(offsets.count, counts.count);
  ByteCursor offset_at(bytes, offsets.at), count_at(bytes, counts.at);
  for (std::uint32_t k = 0; k < pieces; ++k) {
    const std::uint64_t offset = offsets.type == 3 ? u16(offset_at) : u32(offset_at);
    const std::uint64_t count = counts.type == 3 ? u16(count_at) : u32(count_at);
    if (offset + count > bytes.size()) return true;
  }
  return false;
}

// The directory of images, each of which must lie inside the file.
bool ico_truncated(Bytes bytes) {
  ByteCursor at(bytes, 4);
  const std::uint32_t images = at.le16();
  for (std::uint32_t k = 0; k < images; ++k) {
    at.skip(8);
    const std::uint64_t size = at.le32();
    const std::uint64_t offset = at.le32();
    if (at.short_read() || offset + size > bytes.size()) return true;
  }
  return false;
}

// Run-length data up to its end-of-bitmap escape (0, 1).
bool bmp_rle_truncated(Bytes bytes, std::size_t start, bool four_bits) {
  ByteCursor at(bytes, start);
  for (;;) {
    const std::uint32_t count = at.u8();
    const std::uint32_t code = at.u8();
    if (at.short_read()) return true;
    if (count != 0 || code == 0) continue;  // a run, or the end of a line
    if (code == 1) return false;
    if (code == 2) {
      at.skip(2);  // a move
      continue;
    }
    const std::size_t length = four_bits ? (code + 1) / 2 : code;
    at.skip(length + (length & 1));  // literal pixels, padded to two bytes
  }
}

// The pixel rows an uncompressed picture needs after its offset, or the run-length data.
bool bmp_truncated(Bytes bytes) {
  ByteCursor at(bytes, 10);
  const std::uint64_t offset = at.le32();
  const std::uint32_t info_size = at.le32();
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = 0;
  std::uint64_t colours = 0;
  if (info_size == 12) {
    width = at.le16();
    height = at.le16();
    at.skip(2);
    bits = at.le16();
  } else {
    width = static_cast<std::int32_t>(at.le32());
    height = static_cast<std::int32_t>(at.le32());
    at.skip(2);
    bits = at.le16();
    compression = at.le32();
    at.skip(12);
    colours = at.le32();
  }
  if (at.short_read()) return true;
  // The header and the colour table the header announces come before the pixels.
  if (colours == 0 && bits <= 8) colours = std::uint64_t{1} << bits;
  const std::uint64_t table = 14 + std::uint64_t{info_size} + colours * (info_size == 12 ? 3 : 4);
  if (table > bytes.size() || offset > bytes.size()) return true;
  if (compression == 1 || compression == 2)
    return bmp_rle_truncated(bytes, offset, compression == 2);
  if (compression != 0 && compression != 3 && compression != 6) return false;  // cannot tell
  if (width <= 0 || height == 0 || bits == 0) return false;  // the library refuses these
  const std::uint64_t row = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  return rows > (bytes.size() - offset) / row;
}

// Netpbm's header: whitespace and comments between decimal fields.
bool pnm_number(ByteCursor& at, Bytes bytes, std::uint64_t& value) {
  for (;;) {
    if (at.at_end()) return false;
    const std::uint8_t c = bytes[at.position()];
    if (c == '#') {
      while (!at.at_end() && at.u8() != '\n') {
      }
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      at.skip(1);
    } else {
      break;
    }
  }
  value = 0;
  bool digits = false;
  while (!at.at_end() && bytes[at.position()] >= '0' && bytes[at.position()] <= '9') {
    value = std::min<std::uint64_t>(value * 10 + (at.u8() - '0'), std::uint64_t{1} << 32);
    digits = true;
  }
  return digits;
}

// The samples the header's size calls for: raw bytes after one whitespace (P4 to P6), or as many
// numbers (P2, P3) or digits (P1) in text.
bool pnm_truncated(Bytes bytes) {
  const int kind = bytes[1] - '0';
  ByteCursor at(bytes, 2);
  std::uint64_t width = 0, height = 0, max_value = 1;
  if (!pnm_number(at, bytes, width) || !pnm_number(at, bytes, height)) return at.at_end();
  if (kind != 1 && kind != 4 && !pnm_number(at, bytes, max_value)) return at.at_end();
  if (width == 0 || height == 0 || max_value == 0) return false;  // the library refuses these
  const std::uint64_t channels = kind == 3 || kind == 6 ? 3 : 1;
  if (kind >= 4) {
    at.skip(1);
    if (at.short_read()) return true;
    const std::uint64_t row =
        kind == 4 ? (width + 7) / 8 : width * channels * (max_value > 255 ? 2 : 1);
    return height > at.remaining() / row;
  }
  const std::uint64_t samples = width * height * channels;  // each below 2^32: no overflow
  std::uint64_t found = 0;
  while (found < samples) {
    std::uint64_t value = 0;
    if (kind == 1) {
      while (!at.at_end() && bytes[at.position()] != '0' && bytes[at.position()] != '1') {
        at.skip(1);
      }
      if (at.at_end()) return true;
      at.skip(1);
    } else if (!pnm_number(at, bytes, value)) {
      return at.at_end();
    }
    ++found;
  }
  return false;
}

}  // namespace

// Length, type, data, CRC.
bool png_chunk_at(Bytes bytes, std::size_t at, PngChunk& chunk) {
  ByteCursor cursor(bytes, at);
  chunk.start = at;
  chunk.length = cursor.be32();
  chunk.type = cursor.be32();
  cursor.skip(std::size_t{chunk.length} + 4);
  chunk.end = cursor.position();
  return !cursor.short_read();
}

PictureHeader read_picture_header(std::span<const std::uint8_t> bytes) {
  PictureHeader header;
  header.format = sniff(bytes);
  switch (header.format) {
    case PictureFormat::png:
      header.truncated = png_truncated(bytes);
      png_size(bytes, header);
      break;
    case PictureFormat::jpeg:
      jpeg_check(bytes, header);
      break;
    case PictureFormat::gif:
      header.truncated = gif_truncated(bytes);
      break;
    case PictureFormat::tiff:
      header.truncated = tiff_truncated(bytes);
      break;
    case PictureFormat::ico:
      header.truncated = ico_truncated(bytes);
      break;
    case PictureFormat::bmp:
      header.truncated = bmp_truncated(bytes);
      break;
    case PictureFormat::pnm:
      header.truncated = pnm_truncated(bytes);
      break;
    default:
      break;
  }
  return header;
}

namespace {

// What each format is called: by GdkPixbuf's loader (none where no loader is asked for), by its
// MIME type, and in messages. One row per PictureFormat, in the enum's order.
struct PictureFormatNames {
  const char* loader;
  const char* mime_type;
  const char* title;
};
constexpr PictureFormatNames FORMAT_NAMES[] = {
    {nullptr, nullptr, "picture"},              // unknown
    {"png", "image/png", "PNG"},                // png
    {"jpeg", "image/jpeg", "JPEG"},             // jpeg
    {"gif", "image/gif", "GIF"},                // gif
    {"xpm", "image/x-xpixmap", "XPM"},          // xpm
    {"tiff", "image/tiff", "TIFF"},             // tiff
    {"ico", "image/x-icon", "ICO"},             // ico
    {"bmp", "image/bmp", "BMP"},                // bmp
    {"pnm", "image/x-portable-anymap", "PNM"},  // pnm
    {"svg", "image/svg+xml", "SVG"},            // svg
    {nullptr, "application/gzip", "gzip"},      // gzip
};
static_assert(std::size(FORMAT_NAMES) == static_cast<std::size_t>(PictureFormat::gzip) + 1);

const PictureFormatNames& format_names(PictureFormat format) {
  return FORMAT_NAMES[static_cast<std::size_t>(format)];
}

}  // namespace

const char* picture_format_loader(PictureFormat format) { return format_names(format).loader; }

const char* picture_format_mime_type(PictureFormat format) {
  return format_names(format).mime_type;
}

const char* picture_format_title(PictureFormat format) { return format_names(format).title; }
