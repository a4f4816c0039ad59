#pragma once
// The colour map of planar images: a PPM picture whose pixels, row by row from the top left, are
// the palette. It is found and read as every program takes a colour map (read_named_colour_map
// in formats/ppm/colour_map_lookup.h), so exactly the maps iconbake accepts are accepted; only
// the first 256 pixels can be indexed, so only those are kept.

#include <cstdio>
#include <string>
#include <vector>

struct ColourMap {
  int max_value = 255;
  std::vector<unsigned char> rgb;  // 3 samples per entry, scaled to 0..255 when max_value > 255
  int entries() const { return static_cast<int>(rgb.size() / 3); }
};

// Opens the map by name and reads it; on failure `error` holds the message (without the
// program's prefix) and the result is false. "-" reads standard input.
bool load_colour_map(const std::string& name, ColourMap& map, std::string& error);
