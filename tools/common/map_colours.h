#pragma once
// The colours of a colour map (a PPM picture whose pixels, row by row from the top left, are the
// palette), read for the tools with iconbake's own PPM reader: a map iconbake accepts is read
// the same way here (samples above the maximum are taken as the maximum), and one it refuses is
// refused with the same status.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ppm_reader.h"

struct MapColours {
  std::uint16_t max_value = 0;         // 1 to 65535
  std::size_t total_pixels = 0;        // width x height from the header
  std::vector<std::uint16_t> samples;  // red, green, blue of the first pixels kept
  std::size_t count() const { return samples.size() / 3; }
};

// Reads the whole map, checking every sample, and keeps its first keep_pixels pixels; memory
// stays at a few thousand samples beyond those. A map of width or height 0 is read as one without
// pixels.
PpmStatus read_map_colours(std::FILE* stream, std::size_t keep_pixels, MapColours& colours,
                           const PpmLimits& limits = {});
