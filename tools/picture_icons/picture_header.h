#pragma once
// What a picture's own bytes say before the picture library decodes them: the format, told by
// the first bytes; whether the file holds all of the picture (some of the library's loaders
// hand out what they decoded of a cut-off file without an error); and for JPEG, whose decoding
// can cost far more than the size of the result, what kind it is.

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
  int width = 0;           // JPEG: from the frame header; else 0
  int height = 0;
  bool progressive = false;  // JPEG: decoding keeps the whole picture's coefficients
};

PictureHeader read_picture_header(std::span<const std::uint8_t> bytes);

// The picture library's name of the format's loader ("png"), nullptr for unknown and gzip.
const char* picture_format_loader(PictureFormat format);

// The MIME type of the format ("image/png"), for messages; nullptr for unknown.
const char* picture_format_mime_type(PictureFormat format);

// The format's name in messages ("PNG").
const char* picture_format_title(PictureFormat format);
