#pragma once
// A PPM picture in memory: the samples of all pixels in one contiguous block, so that a colour
// map can be read as one flat palette across row boundaries.

#include <cstddef>
#include <cstdint>
#include <vector>

struct PpmPicture {
  int width = 0;
  int height = 0;
  std::uint16_t max_value = 0;
  // height * width * 3 samples: rows top to bottom, pixels left to right, red, green, blue.
  std::vector<std::uint16_t> samples;
  // rows[k] is the index in `samples` of the first sample of row k.
  std::vector<std::size_t> rows;

  std::size_t pixel_count() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
};
