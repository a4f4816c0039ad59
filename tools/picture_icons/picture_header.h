#pragma once
// What a picture's own bytes say before the picture library decodes them: the format, told by
// the first bytes; whether the file holds all of the picture (some of the library's loaders
// hand out what they decoded of a cut-off file without an error); and for JPEG, whose decoding
// can cost far more than the size of the result, what kind it is.

#include <cstddef>
#include <cstdint>
#include <span>

enum class PictureFormat {
  unknown,  // left to the picture library to tell
  png,
  jpeg,
  gif,
  xpm,
  tiff,
  ico,
  bmp,
  pnm,
  svg,
  gzip,  // compressed, as .svgz icons are: the bytes inside tell the format
};

struct PictureHeader {
  PictureFormat format = PictureFormat::unknown;
  bool truncated = false;  // the file ends before the picture it describes does
  int width = 0;           // JPEG: from the frame header; PNG: from IHDR (0 if beyond int); else 0
  int height = 0;
  bool progressive = false;  // JPEG: decoding keeps the whole picture's coefficients
};

PictureHeader read_picture_header(std::span<const std::uint8_t> bytes);

// One chunk of a PNG file: where it starts (its length field) and ends (after its CRC), its
// type as the four bytes read big-endian, and the length of its data.
struct PngChunk {
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint32_t type = 0;
  std::uint32_t length = 0;
};

// The chunk at `at` (8 for the first, after the signature), or false where the file ends before
// the chunk does.
bool png_chunk_at(std::span<const std::uint8_t> bytes, std::size_t at, PngChunk& chunk);

inline constexpr std::uint32_t PNG_IHDR = 0x49484452;
inline constexpr std::uint32_t PNG_IEND = 0x49454E44;

// The picture library's name of the format's loader ("png"), nullptr for unknown and gzip.
const char* picture_format_loader(PictureFormat format);

// The MIME type of the format ("image/png"), for messages; nullptr for unknown.
const char* picture_format_mime_type(PictureFormat format);

// The format's name in messages ("PNG").
const char* picture_format_title(PictureFormat format);
