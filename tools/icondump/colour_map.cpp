#include "colour_map.h"

#include <cctype>
#include <cerrno>
#include <cstdint>

namespace {

constexpr const char* LIBRARY_DIR = "/usr/local/lib/X11/orvex/";
constexpr int MAX_ENTRIES = 256;

// Skips white space and "#" comments, then reads a decimal number of at most 9 digits.
bool read_header_number(std::FILE* in, long* value) {
  int c = std::fgetc(in);
  for (;;) {
    if (c == '#') {
      while (c != EOF && c != '\n') c = std::fgetc(in);
    } else if (c != EOF && std::isspace(c)) {
      c = std::fgetc(in);
    } else {
      break;
    }
  }
  if (c == EOF || !std::isdigit(c)) return false;
  long v = 0;
  int digits = 0;
  while (c != EOF && std::isdigit(c)) {
    if (++digits > 9) return false;
    v = v * 10 + (c - '0');
    c = std::fgetc(in);
  }
  *value = v;
  if (c != EOF) std::ungetc(c, in);
  return true;
}

unsigned char scale(long sample, long max_value) {
  if (sample > max_value) sample = max_value;
  if (max_value <= 255) return static_cast<unsigned char>(sample);
  return static_cast<unsigned char>((sample * 255 + max_value / 2) / max_value);
}

}  // namespace

std::optional<ColourMap> read_colour_map(std::FILE* in) {
  if (std::fgetc(in) != 'P') return std::nullopt;
  int format = std::fgetc(in);
  if (format != '3' && format != '6') return std::nullopt;
  long width = 0, height = 0, max_value = 0;
  if (!read_header_number(in, &width) || !read_header_number(in, &height) ||
      !read_header_number(in, &max_value))
    return std::nullopt;
  if (width < 1 || height < 1 || max_value < 1 || max_value > 65535) return std::nullopt;
  // P6 samples wider than a byte would be read differently by iconbake; refuse them.
  if (format == '6' && max_value > 255) return std::nullopt;
  long long total = static_cast<long long>(width) * height;
  int keep = total < MAX_ENTRIES ? static_cast<int>(total) : MAX_ENTRIES;

  ColourMap map;
  map.max_value = max_value <= 255 ? static_cast<int>(max_value) : 255;
  map.rgb.reserve(static_cast<std::size_t>(keep) * 3);
  if (format == '6') {
    std::fgetc(in);  // the one separator after the maximum value
    for (int i = 0; i < keep * 3; ++i) {
      int c = std::fgetc(in);
      if (c == EOF) return std::nullopt;
      map.rgb.push_back(scale(c, max_value));
    }
  } else {
    for (int i = 0; i < keep * 3; ++i) {
      long sample = 0;
      if (!read_header_number(in, &sample)) return std::nullopt;
      map.rgb.push_back(scale(sample, max_value));
    }
  }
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
