#pragma once
// Reads one PPM picture (P3 or P6) from an open stream. The stream is left positioned right after
// the picture (P6: after the last sample byte; P3: after the last sample's digits), so several
// pictures can follow one another on one stream.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "formats/ppm/ppm_picture.h"

enum class PpmStatus {
  ok,
  bad_magic,      // no "P" and four integers, format not 3 or 6, or a comment in the header
  negative_size,  // width or height below 0
  bad_max_value,  // maximum value 0 or above 65535
  too_large,      // buffers would not fit the size limits
  out_of_memory,
  truncated,   // end of input inside the samples
  bad_sample,  // something other than a non-negative number among P3 samples
};

// Caps on what the reader will allocate. The default keeps every buffer derived from the picture
// (samples, palette indices, error rows) within a signed 32-bit size.
struct PpmLimits {
  std::size_t max_pixels = 0;  // 0: only the 32-bit limits apply
  int max_side = 0;            // largest width and height; 0: only the limits above apply
};

// The most colour-map pixels the reduction uses as its palette.
inline constexpr std::size_t COLOUR_MAP_KEPT_PIXELS = 256;

struct PpmHeader {
  int format = 0;  // 3 or 6
  int width = 0;
  int height = 0;
  std::uint16_t max_value = 0;
};

// The header alone (for P6 also the one separator after it), checked against the limits.
PpmStatus read_ppm_header(std::FILE* stream, PpmHeader& header, const PpmLimits& limits = {});

// The samples after a header, clamped to the maximum value. Memory grows only with the samples
// actually read, so a header that lies about its size costs nothing. Samples are taken from the
// stream in blocks, yet never past the picture's end: a raw picture's size is known, and a
// plain one is read no further than its remaining samples need at the least (one digit each and
// one separator between them), so the stream is left exactly where a reader going character by
// character would leave it.
class PpmRowReader {
 public:
  PpmRowReader(std::FILE* stream, const PpmHeader& header);
  // Appends the next `count` samples to `samples`. May throw std::bad_alloc.
  PpmStatus append_samples(std::vector<std::uint16_t>& samples, std::size_t count);
  // Replaces `row` with the next row's width * 3 samples (its capacity is kept for the next row).
  PpmStatus read_row(std::vector<std::uint16_t>& row);
  // The next `count` samples into out[0] to out[count - 1].
  PpmStatus read_samples(std::uint16_t* out, std::size_t count);

 private:
  PpmStatus raw_samples(std::uint16_t* out, std::size_t count);
  PpmStatus plain_samples(std::uint16_t* out, std::size_t count);
  bool refill_plain(bool in_number);
  std::size_t fill_room(std::size_t want);  // bytes the next fill may take, at most want

  std::FILE* stream_;
  PpmHeader header_;
  std::size_t left_;  // samples of the picture not yet read in full
  std::vector<unsigned char> buffer_;
  std::size_t block_ = 4096;  // the most the next fill may take
  std::size_t at_ = 0;        // next unread byte of buffer_
  std::size_t end_ = 0;       // bytes held in buffer_
};

// Raw sample bytes (one byte each when max_value is below 256, else two, most significant first)
// as `count` samples clamped to max_value.
void widen_raw_samples(const unsigned char* in, std::size_t count, unsigned max_value,
                       std::uint16_t* out);

// Samples above the picture's maximum value are clamped to it as they are read, so everything
// downstream may rely on 0 <= sample <= max_value. Width or height 0 is accepted here; the
// callers decide what an empty picture means.
PpmStatus read_ppm(std::FILE* stream, PpmPicture& picture, const PpmLimits& limits = {});

// A colour map: read and checked exactly as read_ppm does, every sample of it, but only its first
// COLOUR_MAP_KEPT_PIXELS pixels are kept, as a picture one row high (a map without pixels keeps
// its width and height, one of which is 0). The memory is that of the kept pixels, whatever the
// size of the map.
PpmStatus read_colour_map(std::FILE* stream, PpmPicture& map, const PpmLimits& limits = {});

// A sample of maximum `from` at maximum `to`, rounded (both 1 to 65535).
inline std::uint16_t rescale_sample(std::uint32_t v, std::uint32_t from, std::uint32_t to) {
  // v and to are at most 65535, so v * to + from / 2 stays below 2^32.
  return static_cast<std::uint16_t>((v * to + from / 2) / from);
}

// Rescales every colour-map sample to the picture's maximum value P (rounded); prints the note
// "rescaling colormap colors" when the colour map's maximum is the larger and a note stream is
// given. False when the colour map's maximum is 0 and P is not.
bool rescale_colour_map(PpmPicture& colormap, unsigned picture_max, std::FILE* note_stream);

// The line printed for a failure, ending in a newline ("" for ok).
const char* ppm_status_message(PpmStatus status);
