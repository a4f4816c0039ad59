/*
 * Turns PPM text or bytes into 16-bit samples no larger than the header's maximum. read_ppm and
 * read_colour_map both start with read_ppm_header, which must run first because it leaves the
 * stream at the samples and settles the format, size and maximum that append_samples relies on.
 * Samples then go through append_samples in order, a row at a time for a picture and in bounded
 * blocks for a colour map. The stream position is the state shared between these steps, so a
 * failed read leaves it partway through the picture. Failures come back as a PpmStatus, and
 * running out of memory is turned into one as well.
 */
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "ppm_reader.h"

namespace {

// Large enough that any value beyond it is already out of every range we accept, small enough
// that accumulating one more digit cannot overflow.
constexpr std::int64_t SATURATE = std::int64_t{1} << 40;

// First sample-block reservation; a larger picture grows once it has shown that much real data,
// so a header that lies about its size costs no memory.
constexpr std::size_t FIRST_RESERVE = std::size_t{1} << 24;

// EOF is negative and matches none of these, so loops that skip white space end with the input.
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The character returned has already been taken from the stream, so the caller must use it or push
// it back. The unlocked reads need the stream to be used by one thread at a time.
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
  // The digits must follow the sign directly: "- 5" fails here. On failure value is left unset and
  // the offending character stays consumed.
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = getc_unlocked(stream);
  }
  if (!is_digit(c)) return false;
  std::int64_t v = 0;
  while (is_digit(c)) {
    // Further digits are still consumed once v is large, so the stream ends up after the whole
    // number. With 64 bits, 4294967299 stays itself and is refused as a format instead of wrapping
    // round to 3.
    if (v < SATURATE) v = v * 10 + (c - '0');
    c = getc_unlocked(stream);
  }
  if (c != EOF) ungetc(c, stream);
  value = negative ? -v : v;
  return true;
}

// Expects sides of at least 0; read_ppm_header turns negative ones away first.
PpmStatus check_size(std::int64_t width, std::int64_t height, const PpmLimits& limits) {
  if (width > INT_MAX || height > INT_MAX) return PpmStatus::too_large;
  // Both sides are below 2^31 here, so the products fit in 64 bits; three times the pixels may
  // not, hence the division.
  const std::int64_t pixels = width * height;
  // Width rounded up to a multiple of 16, so 17 gives 32. This can be the tighter limit for narrow
  // pictures: width 1 and height 134217728 pass the pixel test, but 16 * 134217728 is 2^31 and is
  // refused.
  const std::int64_t stride = (width + 15) / 16 * 16;
  if (pixels > INT32_MAX / 3 || stride * height > INT32_MAX || (width + 2) * 8 > INT32_MAX) {
    return PpmStatus::too_large;
  }
  if (limits.max_pixels != 0 && static_cast<std::uint64_t>(pixels) > limits.max_pixels) {
    return PpmStatus::too_large;
  }
  if (limits.max_side != 0 && (width > limits.max_side || height > limits.max_side)) {
    return PpmStatus::too_large;
  }
  return PpmStatus::ok;
}

// Keeps growth to at most two reservations when called before each row. For 3000 x 3000 pixels,
// total is 27000000: the first call reserves 16777216 samples, which hold 1864 rows of 9000, and
// the next row reserves the full total.
void make_room(std::vector<std::uint16_t>& samples, std::size_t total, std::size_t more) {
  const std::size_t need = samples.size() + more;
  if (need <= samples.capacity()) return;
  samples.reserve(need <= FIRST_RESERVE ? std::min(total, FIRST_RESERVE) : total);
}

PpmStatus read_plain_sample(std::FILE* stream, std::int64_t max, std::uint16_t& sample) {
  int c = skip_space(stream);
  if (c == EOF) return PpmStatus::truncated;
  if (c == '+') c = getc_unlocked(stream);
  // A minus sign ends up here as well, so even "-0" is a bad sample.
  if (!is_digit(c)) return c == EOF ? PpmStatus::truncated : PpmStatus::bad_sample;
  std::int64_t v = 0;
  while (is_digit(c)) {
    if (v < SATURATE) v = v * 10 + (c - '0');
    c = getc_unlocked(stream);
  }
  // Pushing the character back leaves the stream right after the digits, where a following picture
  // may begin.
  if (c != EOF) ungetc(c, stream);
  sample = static_cast<std::uint16_t>(std::min(v, max));
  return PpmStatus::ok;
}

}  // namespace

// The header is reset first and filled only after every check has passed, so on failure it holds
// zeros.
PpmStatus read_ppm_header(std::FILE* stream, PpmHeader& header, const PpmLimits& limits) {
  header = PpmHeader{};
  if (getc_unlocked(stream) != 'P') return PpmStatus::bad_magic;
  std::int64_t value[4];
  for (auto& v : value) {
    // The digit after "P" is read as the first integer, so "P6 4 2 255" gives 6, 4, 2 and 255. A
    // "#" is no digit and fails here.
    if (!scan_int(stream, v)) return PpmStatus::bad_magic;
  }
  const std::int64_t format = value[0], width = value[1], height = value[2], max_value = value[3];
  if (format != 3 && format != 6) return PpmStatus::bad_magic;
  if (width < 0 || height < 0) return PpmStatus::negative_size;
  if (max_value < 1 || max_value > 65535) return PpmStatus::bad_max_value;
  if (const PpmStatus s = check_size(width, height, limits); s != PpmStatus::ok) return s;
  if (format == 6) getc_unlocked(stream);  // the one separator after the maximum value
  header.format = static_cast<int>(format);
  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
  header.max_value = static_cast<std::uint16_t>(max_value);
  return PpmStatus::ok;
}

// Appends, so earlier contents stay. On failure samples may already hold part of what was asked
// for, and the callers discard it.
PpmStatus PpmRowReader::append_samples(std::vector<std::uint16_t>& samples, std::size_t count) {
  const unsigned max = header_.max_value;
  if (header_.format == 3) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t v;
      if (const PpmStatus s = read_plain_sample(stream_, max, v); s != PpmStatus::ok) return s;
      samples.push_back(v);
    }
    return PpmStatus::ok;
  }
  const bool two_bytes = max > 255;
  unsigned char buffer[1 << 16];
  while (count > 0) {
    // n counts samples, not bytes: at most 32768 two-byte or 65536 one-byte ones. Capping it at
    // count keeps the read from going past the samples requested.
    const std::size_t n = std::min(count, two_bytes ? sizeof buffer / 2 : sizeof buffer);
    const std::size_t bytes = two_bytes ? 2 * n : n;
    if (std::fread(buffer, 1, bytes, stream_) != bytes) return PpmStatus::truncated;
    const std::size_t start = samples.size();
    samples.resize(start + n);
    std::uint16_t* out = samples.data() + start;
    if (two_bytes) {
      for (std::size_t i = 0; i < n; ++i) {
        // Most significant byte first: 1 then 44 gives 256 + 44 = 300.
        const unsigned v = (unsigned{buffer[2 * i]} << 8) | buffer[2 * i + 1];
        out[i] = static_cast<std::uint16_t>(std::min(v, max));
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint16_t>(std::min(unsigned{buffer[i]}, max));
      }
    }
    count -= n;
  }
  return PpmStatus::ok;
}

PpmStatus read_ppm(std::FILE* stream, PpmPicture& picture, const PpmLimits& limits) {
  picture = PpmPicture{};
  PpmHeader header;
  if (const PpmStatus s = read_ppm_header(stream, header, limits); s != PpmStatus::ok) return s;
  picture.width = header.width;
  picture.height = header.height;
  picture.max_value = header.max_value;
  const std::size_t total = picture.pixel_count() * 3;
  if (total == 0) return PpmStatus::ok;  // an empty picture keeps an empty row index
  const std::size_t row_samples = static_cast<std::size_t>(header.width) * 3;
  try {
    PpmRowReader rows(stream, header);
    for (int y = 0; y < header.height; ++y) {
      make_room(picture.samples, total, row_samples);
      if (const PpmStatus s = rows.append_samples(picture.samples, row_samples);
          s != PpmStatus::ok) {
        // Drops the rows read so far, so a caller sees either a whole picture or an empty one.
        picture = PpmPicture{};
        return s;
      }
    }
    picture.rows.resize(static_cast<std::size_t>(header.height));
    // Each entry is the index of a row's first sample: width 4 gives 0, 12, 24.
    for (std::size_t k = 0; k < picture.rows.size(); ++k) picture.rows[k] = k * row_samples;
  } catch (const std::bad_alloc&) {
    picture = PpmPicture{};
    return PpmStatus::out_of_memory;
  } catch (const std::length_error&) {
    picture = PpmPicture{};
    return PpmStatus::out_of_memory;
  }
  return PpmStatus::ok;
}

PpmStatus read_colour_map(std::FILE* stream, PpmPicture& map, const PpmLimits& limits) {
  map = PpmPicture{};
  PpmHeader header;
  if (const PpmStatus s = read_ppm_header(stream, header, limits); s != PpmStatus::ok) return s;
  const std::size_t pixels =
      static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
  if (pixels == 0) {
    map.width = header.width;
    map.height = header.height;
    map.max_value = header.max_value;
    return PpmStatus::ok;
  }
  // For a 20 x 20 map, 256 of the 400 pixels are kept as 768 samples, and the other 432 samples go
  // through the loop below.
  const std::size_t kept = std::min(pixels, COLOUR_MAP_KEPT_PIXELS);
  std::vector<std::uint16_t> samples;
  try {
    PpmRowReader reader(stream, header);
    if (const PpmStatus s = reader.append_samples(samples, kept * 3); s != PpmStatus::ok) return s;
    // The rest is read and checked in blocks of bounded size, then dropped.
    constexpr std::size_t BLOCK = std::size_t{1} << 15;
    std::vector<std::uint16_t> scratch;
    scratch.reserve(BLOCK);
    for (std::size_t left = (pixels - kept) * 3; left > 0;) {
      // A block may end in the middle of a pixel, which is harmless as these samples are only
      // checked.
      const std::size_t n = std::min(left, BLOCK);
      scratch.clear();
      if (const PpmStatus s = reader.append_samples(scratch, n); s != PpmStatus::ok) return s;
      left -= n;
    }
    // The one row starts at sample 0. This allocates, so it stays inside the try; the fields below
    // are set once nothing more can fail.
    map.rows.assign(1, 0);
  } catch (const std::bad_alloc&) {
    map = PpmPicture{};
    return PpmStatus::out_of_memory;
  }
  map.width = static_cast<int>(kept);
  map.height = 1;
  map.max_value = header.max_value;
  map.samples = std::move(samples);
  return PpmStatus::ok;
}

const char* ppm_status_message(PpmStatus status) {
  // There is no default case, so compilers that check switches can point out a status added
  // without a message. The return after the switch serves values outside the enumeration.
  switch (status) {
    case PpmStatus::ok:
      return "";
    case PpmStatus::bad_magic:
      return "bad magic number - not a ppm file\n";
    case PpmStatus::negative_size:
      return "bad ppm size - negative width or height\n";
    case PpmStatus::bad_max_value:
      return "bad ppm maximum value - must be 1 to 65535\n";
    case PpmStatus::too_large:
      return "ppm picture too large\n";
    case PpmStatus::out_of_memory:
      return "out of memory!\n";
    case PpmStatus::truncated:
      return "premature end of ppm data\n";
    case PpmStatus::bad_sample:
      return "bad ppm sample data\n";
  }
  return "bad magic number - not a ppm file\n";
}
