#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "formats/ppm/ppm_reader.h"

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
  // Both sides are below 2^31 here, so the products fit in 64 bits; three times the pixels may
  // not, hence the division.
  const std::int64_t pixels = width * height;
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

void make_room(std::vector<std::uint16_t>& samples, std::size_t total, std::size_t more) {
  const std::size_t need = samples.size() + more;
  if (need <= samples.capacity()) return;
  samples.reserve(need <= FIRST_RESERVE ? std::min(total, FIRST_RESERVE) : total);
}

// One-byte samples to 16 bits, clamped to the maximum (at most 255 here).
void widen_bytes(const unsigned char* in, std::size_t n, unsigned max, std::uint16_t* out) {
  std::size_t i = 0;
#ifdef __SSE2__
  // Values below 256 compare the same signed or not, so the signed 16-bit minimum serves.
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi16(static_cast<short>(max));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_min_epi16(_mm_unpacklo_epi8(v, zero), top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8),
                     _mm_min_epi16(_mm_unpackhi_epi8(v, zero), top));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<std::uint16_t>(std::min(unsigned{in[i]}, max));
}

// Two-byte samples, most significant byte first, clamped to the maximum.
void widen_pairs(const unsigned char* in, std::size_t n, unsigned max, std::uint16_t* out) {
  std::size_t i = 0;
#ifdef __SSE2__
  // min(a, b) = a - (a - b saturated at 0), all unsigned 16-bit.
  const __m128i top = _mm_set1_epi16(static_cast<short>(max));
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    const __m128i swapped = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_sub_epi16(swapped, _mm_subs_epu16(swapped, top)));
  }
#endif
  for (; i < n; ++i) {
    const unsigned v = (unsigned{in[2 * i]} << 8) | in[2 * i + 1];
    out[i] = static_cast<std::uint16_t>(std::min(v, max));
  }
}

// Bytes taken from the stream at a time while reading samples, once past the first fills.
constexpr std::size_t READ_BLOCK = std::size_t{1} << 17;

}  // namespace

void widen_raw_samples(const unsigned char* in, std::size_t count, unsigned max_value,
                       std::uint16_t* out) {
  if (max_value > 255) {
    widen_pairs(in, count, max_value, out);
  } else {
    widen_bytes(in, count, max_value, out);
  }
}

PpmStatus read_ppm_header(std::FILE* stream, PpmHeader& header, const PpmLimits& limits) {
  header = PpmHeader{};
  if (getc_unlocked(stream) != 'P') return PpmStatus::bad_magic;
  std::int64_t value[4];
  for (auto& v : value) {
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

PpmRowReader::PpmRowReader(std::FILE* stream, const PpmHeader& header)
    : stream_(stream),
      header_(header),
      left_(static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height) * 3) {}

PpmStatus PpmRowReader::read_samples(std::uint16_t* out, std::size_t count) {
  // A caller asking for more than the header announced is taken at its word.
  left_ = std::max(left_, count);
  if (buffer_.empty()) buffer_.resize(1);  // room for the end mark
  return header_.format == 3 ? plain_samples(out, count) : raw_samples(out, count);
}

// The first fills are small and each is twice the last, up to a block: a short picture, or a
// header that claims more than follows, costs little. Sizes stay multiples of two bytes, so raw
// fills hold whole samples. The buffer keeps one byte more for the end mark.
std::size_t PpmRowReader::fill_room(std::size_t want) {
  const std::size_t room = std::min(want, block_);
  block_ = std::min(2 * block_, READ_BLOCK);
  if (buffer_.size() < room + 1) buffer_.resize(room + 1);
  return room;
}

PpmStatus PpmRowReader::append_samples(std::vector<std::uint16_t>& samples, std::size_t count) {
  const std::size_t start = samples.size();
  samples.resize(start + count);
  const PpmStatus s = read_samples(samples.data() + start, count);
  if (s != PpmStatus::ok) samples.resize(start);
  return s;
}

PpmStatus PpmRowReader::read_row(std::vector<std::uint16_t>& row) {
  // The same size every row: nothing to clear or fill before the samples go in.
  row.resize(static_cast<std::size_t>(header_.width) * 3);
  const PpmStatus s = read_samples(row.data(), row.size());
  if (s != PpmStatus::ok) row.clear();
  return s;
}

PpmStatus PpmRowReader::raw_samples(std::uint16_t* out, std::size_t count) {
  const unsigned max = header_.max_value;
  const std::size_t width = max > 255 ? 2 : 1;
  while (count > 0) {
    if (end_ - at_ < width) {
      // Whole samples only, and never beyond the picture.
      const std::size_t want = fill_room(std::min(READ_BLOCK / width, left_) * width);
      end_ = std::fread(buffer_.data(), 1, want, stream_);
      at_ = 0;
      if (end_ < width) return PpmStatus::truncated;
    }
    const std::size_t n = std::min(count, (end_ - at_) / width);
    const unsigned char* in = buffer_.data() + at_;
    widen_raw_samples(in, n, max, out);
    at_ += n * width;
    out += n;
    count -= n;
    left_ -= n;
  }
  return PpmStatus::ok;
}

// Reads more of a plain picture into the empty buffer: at most what the samples not yet read
// need at the least, which the picture certainly holds. With only the digits of the last sample
// left (in_number, one sample), that is nothing: then one character is looked at and put back
// when it ends the number. False at the end of the input (or of the last number).
bool PpmRowReader::refill_plain(bool in_number) {
  at_ = 0;
  end_ = 0;
  const std::size_t least = (in_number ? 0 : 1) + 2 * (left_ - 1);
  if (least == 0) {
    fill_room(1);  // room for the one digit and the end mark after it
    const int c = getc_unlocked(stream_);
    if (c == EOF) return false;
    if (!is_digit(c)) {
      ungetc(c, stream_);
      return false;
    }
    buffer_[0] = static_cast<unsigned char>(c);
    end_ = 1;
    return true;
  }
  const std::size_t room = fill_room(least);
  end_ = std::fread(buffer_.data(), 1, room, stream_);
  return end_ > 0;
}

PpmStatus PpmRowReader::plain_samples(std::uint16_t* out, std::size_t count) {
  const std::int64_t max = header_.max_value;
  unsigned char* base = buffer_.data();
  // The byte after the last one held is always 0 (neither white space nor a digit), so the
  // scans below stop there without counting; only then is the end of the bytes looked at.
  base[end_] = 0;
  const unsigned char* p = base + at_;
  const unsigned char* end = base + end_;
  const auto refill = [&](bool in_number) {
    const bool more = refill_plain(in_number);
    base = buffer_.data();  // the buffer may have grown
    base[end_] = 0;
    p = base + at_;
    end = base + end_;
    return more;
  };
  const auto done = [&](PpmStatus status) {
    at_ = static_cast<std::size_t>(p - base);
    return status;
  };
  for (std::size_t i = 0; i < count; ++i) {
    // White space, then an optional plus sign, then at least one digit.
    for (;;) {
      while (is_space(*p)) ++p;
      if (p != end) break;
      if (!refill(false)) return done(PpmStatus::truncated);
    }
    if (*p == '+') {
      ++p;
      if (p == end && !refill(false)) return done(PpmStatus::truncated);
    }
    if (!is_digit(*p)) return done(PpmStatus::bad_sample);
    std::int64_t v = 0;
    for (;;) {
      for (unsigned d; (d = static_cast<unsigned>(*p) - '0') <= 9; ++p) {
        if (v < SATURATE) v = v * 10 + d;
      }
      if (p != end || !refill(true)) break;  // anything else is left for the next sample
    }
    out[i] = static_cast<std::uint16_t>(std::min(v, max));
    --left_;
  }
  return done(PpmStatus::ok);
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
        picture = PpmPicture{};
        return s;
      }
    }
    picture.rows.resize(static_cast<std::size_t>(header.height));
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
      const std::size_t n = std::min(left, BLOCK);
      scratch.clear();
      if (const PpmStatus s = reader.append_samples(scratch, n); s != PpmStatus::ok) return s;
      left -= n;
    }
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

bool rescale_colour_map(PpmPicture& colormap, unsigned picture_max, std::FILE* note_stream) {
  const std::uint32_t k = colormap.max_value;
  const std::uint32_t p = picture_max;
  if (k == p) return true;
  if (k == 0) return false;
  if (k > p && note_stream != nullptr) std::fputs("rescaling colormap colors\n", note_stream);
  for (auto& v : colormap.samples) v = rescale_sample(v, k, p);
  colormap.max_value = static_cast<std::uint16_t>(p);
  return true;
}
