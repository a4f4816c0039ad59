#pragma once
// The colour map of planar images: a PPM picture whose pixels, row by row from the top left, are
// the palette. Only the first 256 pixels can be indexed, so only those are kept.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct ColourMap {
  int max_value = 255;
  std::vector<unsigned char> rgb;  // 3 samples per entry, scaled to 0..255 when max_value > 255
  int entries() const { return static_cast<int>(rgb.size() / 3); }
};

// Reads a P3 or P6 picture as a colour map; none when the stream holds no usable picture.
std::optional<ColourMap> read_colour_map(std::FILE* stream);

// Opens a colour map by name the way iconbake does: "-" is standard input; otherwise the name,
// then (for a name not beginning with "/") the library directory. Returns the stream or none,
// with errno from the attempt under the name itself.
std::FILE* open_colour_map(const std::string& name);
