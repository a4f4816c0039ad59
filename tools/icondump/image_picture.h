#pragma once
// Turns a loaded icon image into an RGB picture: planar images through a colour map, colour
// images through the palette stored behind their pixels.

#include <vector>

#include "colour_map.h"
#include "icons/icon_record.h"

struct RgbPicture {
  int width = 0;
  int height = 0;
  int max_value = 255;
  std::vector<unsigned char> rgb;  // 3 bytes per pixel, rows from the top
  long outside = 0;                // pixels whose index has no colour (drawn black)
};

// The colour index of pixel (x, y) of a planar image with pixel data.
int planar_index(const IconImage& image, int x, int y);

// The picture of an image that has pixel data; planar images need the map.
RgbPicture image_picture(const IconImage& image, const ColourMap& map);

// Writes the picture as P6; the caller checks the stream.
void write_p6(std::FILE* out, const RgbPicture& picture);
