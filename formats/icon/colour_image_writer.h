#pragma once
// Writes the colour images of an icon file: the "FORM"/"ICON" container after the last block,
// one "FACE" chunk with the icon's size and an "IMAG" chunk per image (normal, then selected),
// in the layout of formats/icon/icon_format.h. Each image's pixel data and palette are stored raw
// or run-length coded, whichever is shorter.

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

// One colour image: an index per pixel into a palette of its own.
struct ColourImage {
  std::vector<std::uint8_t> indices;  // width x height, rows from the top
  std::vector<std::uint8_t> palette;  // red, green, blue per colour; 1 to 256 colours
  int transparent = -1;               // the index that stands for transparent; -1 for none
};

enum class ColourImageStatus {
  ok,
  too_large,  // a side beyond FACE_MAX_SIDE
  bad_image,  // no images or more than two, or an image whose sizes or indices do not fit
  no_memory,
};

// The data of one "IMAG" chunk (its 10-byte header, the pixel data and the palette data).
ColourImageStatus encode_imag_chunk(const ColourImage& image, int width, int height,
                                    std::vector<std::uint8_t>& out);

// The whole container ("FORM" to the last chunk) for one or two images of width x height.
ColourImageStatus encode_colour_images(int width, int height, std::span<const ColourImage> images,
                                       std::vector<std::uint8_t>& container);

// The same, written to the stream. Nothing is written unless every image encodes; a stream in
// error loses the bytes, and the caller looks at its error state.
ColourImageStatus write_colour_images(std::FILE* stream, int width, int height,
                                      std::span<const ColourImage> images);
