#pragma once
// The colours of a small PPM picture (a colour map), for the tools: P3 or P6, "#" comments in
// the header allowed, P6 samples two bytes wide when the maximum is above 255.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

struct PpmColours {
  long max_value = 0;                  // 1 to 65535
  long long total_pixels = 0;          // width x height from the header
  std::vector<std::uint16_t> samples;  // red, green, blue per pixel read; 0 to max_value
  long count() const { return static_cast<long>(samples.size() / 3); }
};

enum class PpmColoursFault { NONE, NOT_PPM, BAD_HEADER, BAD_DATA };

// Reads the header and the first keep_pixels pixels, row by row from the top left. None when the
// picture is malformed, has more than max_total pixels, ends early or holds a sample above its
// maximum; fault tells which.
std::optional<PpmColours> read_ppm_colours(std::FILE* in, long keep_pixels, long long max_total,
                                           PpmColoursFault* fault = nullptr);
