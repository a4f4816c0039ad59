#pragma once
// Turns a loaded icon image into an RGB picture or a text-art view: planar images through a
// colour map, colour images through the palette stored behind their pixels.

#include <cstdio>
#include <vector>

#include "formats/icon/icon_record.h"
#include "tools/icondump/colour_map.h"

struct RgbPicture {
  int width = 0;
  int height = 0;
  int max_value = 255;
  std::vector<unsigned char> rgb;  // 3 bytes per pixel, rows from the top
  long outside = 0;                // pixels whose index has no colour (drawn black)
};

// The colour index of pixel (x, y) of an image with pixel data, planar or chunky.
int image_index(const IconImage& image, int x, int y);

// The colour (red, green, blue) of an index of the image: from its own palette (chunky) or the
// map (planar); none when there is no such colour.
const unsigned char* index_colour(const IconImage& image, const ColourMap& map, int index);

// The picture of an image that has pixel data; planar images need the map.
RgbPicture image_picture(const IconImage& image, const ColourMap& map);

// Writes the picture as P6; the caller checks the stream.
void write_p6(std::FILE* out, const RgbPicture& picture);

// Writes the image as text: one character per pixel, rows from the top, then a blank line and a
// legend with one line per colour index used, in order of first appearance: the character, the
// index and its colour as #rrggbb (or "no colour"). The characters run through a fixed list of
// printable ASCII; indices beyond it share "?".
void write_ascii(std::FILE* out, const IconImage& image, const ColourMap& map);
