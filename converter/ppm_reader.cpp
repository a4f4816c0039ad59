#include "ppm_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace {

// Large enough that any value beyond it is already out of every range we accept, small enough
// that accumulating one more digit cannot overflow.
constexpr std::int64_t SATURATE = std::int64_t{1} << 40;

// First sample-block reservation; a larger picture grows once it has shown that much real data,
// so a header that lies about its size costs no memory.
constexpr std::size_t FIRST_RESERVE = std::size_t{1} << 24;

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int skip_space(std::FILE* stream) {
  int c = getc_unlocked(stream);
  while (is_space(c)) c = getc_unlocked(stream);
  return c;
}

// One "%d" conversion: white space, an optional sign, at least one digit. The character after
// the digits is pushed back. Values saturate instead of overflowing.
bool scan_int(std::FILE* stream, std::int64_t& value) {
  int c = skip_space(stream);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = getc_unlocked(stream);
  }
  if (!is_digit(c)) return false;
  std::int64_t v = 0;
  while (is_digit(c)) {
    if (v < SATURATE) v = v * 10 + (c - '0');
    c = getc_unlocked(stream);
  }
  if (c != EOF) ungetc(c, stream);
  value = negative ? -v : v;
  return true;
}

PpmStatus check_size(std::int64_t width, std::int64_t height, const PpmLimits& limits) {
  if (width > INT_MAX || height > INT_MAX) return PpmStatus::too_large;
  const std::int64_t pixels = width * height;
  const std::int64_t stride = (width + 15) / 16 * 16;
  if (pixels * 3 > INT32_MAX || stride * height > INT32_MAX || (width + 2) * 8 > INT32_MAX) {
    return PpmStatus::too_large;
  }
  if (limits.max_pixels != 0 && static_cast<std::uint64_t>(pixels) > limits.max_pixels) {
    return PpmStatus::too_large;
  }
  return PpmStatus::ok;
}

void make_room(std::vector<std::uint16_t>& samples, std::size_t total, std::size_t more) {
  const std::size_t need = samples.size() + more;
  if (need <= samples.capacity()) return;
  samples.reserve(need <= FIRST_RESERVE ? std::min(total, FIRST_RESERVE) : total);
}

PpmStatus read_raw_samples(std::FILE* stream, PpmPicture& picture, std::size_t total) {
  const unsigned max = picture.max_value;
  const bool two_bytes = max > 255;
  std::array<unsigned char, 1 << 16> buffer;
  std::size_t left = total;
  while (left > 0) {
    const std::size_t count = std::min(left, two_bytes ? buffer.size() / 2 : buffer.size());
    const std::size_t bytes = two_bytes ? count * 2 : count;
    if (std::fread(buffer.data(), 1, bytes, stream) != bytes) return PpmStatus::truncated;
    make_room(picture.samples, total, count);
    const std::size_t start = picture.samples.size();
    picture.samples.resize(start + count);
    std::uint16_t* out = picture.samples.data() + start;
    if (two_bytes) {
      for (std::size_t i = 0; i < count; ++i) {
        const unsigned v = (unsigned{buffer[2 * i]} << 8) | buffer[2 * i + 1];
        out[i] = static_cast<std::uint16_t>(std::min(v, max));
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint16_t>(std::min(unsigned{buffer[i]}, max));
      }
    }
    left -= count;
  }
  return PpmStatus::ok;
}

PpmStatus read_plain_samples(std::FILE* stream, PpmPicture& picture, std::size_t total) {
  const std::int64_t max = picture.max_value;
  for (std::size_t i = 0; i < total; ++i) {
    int c = skip_space(stream);
    if (c == EOF) return PpmStatus::truncated;
    if (c == '+') c = getc_unlocked(stream);
    if (!is_digit(c)) return c == EOF ? PpmStatus::truncated : PpmStatus::bad_sample;
    std::int64_t v = 0;
    while (is_digit(c)) {
      if (v < SATURATE) v = v * 10 + (c - '0');
      c = getc_unlocked(stream);
    }
    if (c != EOF) ungetc(c, stream);
    if (picture.samples.size() == picture.samples.capacity()) make_room(picture.samples, total, 1);
    picture.samples.push_back(static_cast<std::uint16_t>(std::min(v, max)));
  }
  return PpmStatus::ok;
}

}  // namespace

PpmStatus read_ppm(std::FILE* stream, PpmPicture& picture, const PpmLimits& limits) {
  picture = PpmPicture{};
  if (getc_unlocked(stream) != 'P') return PpmStatus::bad_magic;
  std::int64_t header[4];
  for (auto& value : header) {
    if (!scan_int(stream, value)) return PpmStatus::bad_magic;
  }
  const std::int64_t format = header[0], width = header[1], height = header[2],
                     max_value = header[3];
  if (format != 3 && format != 6) return PpmStatus::bad_magic;
  if (width < 0 || height < 0) return PpmStatus::negative_size;
  if (max_value < 1 || max_value > 65535) return PpmStatus::bad_max_value;
  if (const PpmStatus s = check_size(width, height, limits); s != PpmStatus::ok) return s;
  if (format == 6) getc_unlocked(stream);  // the one separator after the maximum value

  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.max_value = static_cast<std::uint16_t>(max_value);
  const std::size_t total = picture.pixel_count() * 3;
  try {
    const PpmStatus s = format == 6 ? read_raw_samples(stream, picture, total)
                                    : read_plain_samples(stream, picture, total);
    if (s != PpmStatus::ok) {
      picture = PpmPicture{};
      return s;
    }
    // An empty picture keeps an empty row index: its height alone could be anything.
    if (total > 0) {
      picture.rows.resize(static_cast<std::size_t>(height));
      const std::size_t row_samples = static_cast<std::size_t>(width) * 3;
      for (std::size_t k = 0; k < picture.rows.size(); ++k) picture.rows[k] = k * row_samples;
    }
  } catch (const std::bad_alloc&) {
    picture = PpmPicture{};
    return PpmStatus::out_of_memory;
  } catch (const std::length_error&) {
    picture = PpmPicture{};
    return PpmStatus::out_of_memory;
  }
  return PpmStatus::ok;
}

const char* ppm_status_message(PpmStatus status) {
  switch (status) {
    case PpmStatus::ok: return "";
    case PpmStatus::bad_magic: return "bad magic number - not a ppm file\n";
    case PpmStatus::negative_size: return "bad ppm size - negative width or height\n";
    case PpmStatus::bad_max_value: return "bad ppm maximum value - must be 1 to 65535\n";
    case PpmStatus::too_large: return "ppm picture too large\n";
    case PpmStatus::out_of_memory: return "out of memory!\n";
    case PpmStatus::truncated: return "premature end of ppm data\n";
    case PpmStatus::bad_sample: return "bad ppm sample data\n";
  }
  return "bad magic number - not a ppm file\n";
}
