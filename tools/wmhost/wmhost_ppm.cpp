/*
 * Reads a P3 or P6 picture into 16-bit colours. The header and the P3 samples go through
 * read_number, while P6 samples are taken as raw bytes; read_sample hides that difference and does
 * the scaling. All reads share one stream position, so the calls must follow the order of the
 * file.
 */
#include "wmhost_ppm.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace {

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Skips white space and comments, then reads one decimal number no greater than limit.
bool read_number(std::FILE* in, long limit, long& value) {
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
  value = 0;
  while (c != EOF && std::isdigit(c)) {
    value = value * 10 + (c - '0');
    // Checking after each digit keeps value at or below limit before the next multiplication, so a
    // long run of digits cannot overflow it. A P3 sample above max_value also fails here.
    if (value > limit) return false;
    c = std::fgetc(in);
  }
  // The one separator after the number: P6 data begins right after it.
  if (c != EOF && !std::isspace(c)) std::ungetc(c, in);
  return true;
}

bool read_sample(std::FILE* in, bool plain, long max_value, std::uint16_t& sample) {
  long value = 0;
  if (plain) {
    if (!read_number(in, max_value, value)) return false;
  } else {
    int high = std::fgetc(in);
    if (high == EOF) return false;
    value = high;
    // Above 255 a sample takes two bytes, high byte first: 1 then 2 gives 1 << 8 | 2 = 258.
    if (max_value > 255) {
      int low = std::fgetc(in);
      if (low == EOF) return false;
      value = value << 8 | low;
    }
    if (value > max_value) return false;
  }
  // Scales to the full 16-bit range: with max_value 15, a sample of 7 becomes 7 * 65535 / 15 =
  // 30583.
  sample = static_cast<std::uint16_t>(value * 65535 / max_value);
  return true;
}

}  // namespace

bool wmhost_read_ppm(const std::string& path, std::vector<WmhostColor>& colors, std::string& error) {
  File in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  int p = std::fgetc(in.get());
  int kind = std::fgetc(in.get());
  if (p != 'P' || (kind != '3' && kind != '6')) {
    error = path + " is not a PPM picture";
    return false;
  }
  long width = 0, height = 0, max_value = 0;
  // read_number accepts 0, so zero is refused here; a zero max_value would otherwise be a divisor
  // in read_sample.
  if (!read_number(in.get(), WMHOST_MAP_MAX_PIXELS, width) ||
      !read_number(in.get(), WMHOST_MAP_MAX_PIXELS, height) ||
      !read_number(in.get(), 65535, max_value) || width == 0 || height == 0 || max_value == 0 ||
      width * height > WMHOST_MAP_MAX_PIXELS) {
    error = path + ": bad PPM header";
    return false;
  }
  // From here on a failure leaves colors holding the pixels read so far, while earlier failures
  // leave it untouched.
  colors.clear();
  colors.reserve(static_cast<std::size_t>(width * height));
  for (long i = 0; i < width * height; ++i) {
    WmhostColor color{};
    if (!read_sample(in.get(), kind == '3', max_value, color.red) ||
        !read_sample(in.get(), kind == '3', max_value, color.green) ||
        !read_sample(in.get(), kind == '3', max_value, color.blue)) {
      error = path + ": PPM data ends early or is out of range";
      return false;
    }
    colors.push_back(color);
  }
  return true;
}
