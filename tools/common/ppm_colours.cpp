/*
 * Parses a P3 or P6 picture straight from a stream and stops after the pixels asked for; what
 * follows them is neither read nor checked. The two leading bytes choose how samples are read.
 * Header numbers and P3 samples go through the same number reader, so comments are skipped among
 * P3 samples too.
 */
#include <cctype>

#include "ppm_colours.h"

namespace {

// Header numbers above this are refused before they can overflow anything.
constexpr long HEADER_NUMBER_LIMIT = 999999999;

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
    // Tested after every digit: with a limit of 65535, the text 655360 is refused at its sixth
    // digit.
    if (value > limit) return false;
    c = std::fgetc(in);
  }
  // The one separator after the number is consumed: P6 data begins right after it.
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
    if (max_value > 255) {
      int low = std::fgetc(in);
      if (low == EOF) return false;
      // The high byte comes first: 01 02 gives 258.
      value = value << 8 | low;
    }
    // Needed for P6 only, since read_number has already held a P3 sample to the maximum.
    if (value > max_value) return false;
  }
  sample = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::optional<PpmColours> read_ppm_colours(std::FILE* in, long keep_pixels, long long max_total,
                                           PpmColoursFault* fault) {
  auto fail = [fault](PpmColoursFault why) -> std::optional<PpmColours> {
    if (fault) *fault = why;
    return std::nullopt;
  };
  if (fault) *fault = PpmColoursFault::NONE;
  int p = std::fgetc(in);
  int kind = std::fgetc(in);
  if (p != 'P' || (kind != '3' && kind != '6')) return fail(PpmColoursFault::NOT_PPM);
  long width = 0, height = 0;
  PpmColours colours;
  if (!read_number(in, HEADER_NUMBER_LIMIT, width) ||
      !read_number(in, HEADER_NUMBER_LIMIT, height) || !read_number(in, 65535, colours.max_value) ||
      width == 0 || height == 0 || colours.max_value == 0)
    return fail(PpmColoursFault::BAD_HEADER);
  // Widened before multiplying: two header numbers at their limit give nearly 10 to the 18th,
  // which fits a long long.
  colours.total_pixels = static_cast<long long>(width) * height;
  if (colours.total_pixels > max_total) return fail(PpmColoursFault::BAD_HEADER);
  long keep =
      colours.total_pixels < keep_pixels ? static_cast<long>(colours.total_pixels) : keep_pixels;
  colours.samples.resize(static_cast<std::size_t>(keep) * 3);
  for (auto& sample : colours.samples) {
    if (!read_sample(in, kind == '3', colours.max_value, sample))
      return fail(PpmColoursFault::BAD_DATA);
  }
  return colours;
}
