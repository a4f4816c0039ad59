#include <cerrno>
#include <climits>

#include "colour_map.h"
#include "ppm_colours.h"

// The window manager's directory, ending in "/", from the build's ORVEX_LIBRARY_DIR.
#ifndef ORVEX_LIBRARY_DIR
#error "ORVEX_LIBRARY_DIR must be defined by the build"
#endif

namespace {

constexpr const char* LIBRARY_DIR = ORVEX_LIBRARY_DIR;
constexpr long MAX_ENTRIES = 256;

unsigned char scale(long sample, long max_value) {
  if (max_value <= 255) return static_cast<unsigned char>(sample);
  return static_cast<unsigned char>((sample * 255 + max_value / 2) / max_value);
}

}  // namespace

std::optional<ColourMap> read_colour_map(std::FILE* in) {
  // Only the first entries can be indexed; the rest of a large map is never read.
  auto colours = read_ppm_colours(in, MAX_ENTRIES, LLONG_MAX);
  if (!colours) return std::nullopt;
  ColourMap map;
  map.max_value = colours->max_value <= 255 ? static_cast<int>(colours->max_value) : 255;
  map.rgb.reserve(colours->samples.size());
  for (std::uint16_t sample : colours->samples)
    map.rgb.push_back(scale(sample, colours->max_value));
  return map;
}

std::FILE* open_colour_map(const std::string& name) {
  if (name == "-") return stdin;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) return f;
  if (!name.empty() && name[0] == '/') return nullptr;
  int first_error = errno;
  std::FILE* f = std::fopen((LIBRARY_DIR + name).c_str(), "rb");
  if (!f) errno = first_error;
  return f;
}
