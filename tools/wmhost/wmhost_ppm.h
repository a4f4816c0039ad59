#pragma once
// A small PPM reader for the colour map: P3 or P6, comments allowed, bounded sizes.

#include <cstdint>
#include <string>
#include <vector>

struct WmhostColor {
  std::uint16_t red;  // 16-bit X colour values
  std::uint16_t green;
  std::uint16_t blue;
};

inline constexpr long WMHOST_MAP_MAX_PIXELS = 65536;

// The pixels of the picture in file order, or false with a reason in error.
bool wmhost_read_ppm(const std::string& path, std::vector<WmhostColor>& colors, std::string& error);
