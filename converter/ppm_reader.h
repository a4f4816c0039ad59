#pragma once
// Reads one PPM picture (P3 or P6) from an open stream. The stream is left positioned right after
// the picture (P6: after the last sample byte; P3: after the last sample's digits), so several
// pictures can follow one another on one stream.

#include <cstddef>
#include <cstdio>

#include "ppm_picture.h"

enum class PpmStatus {
  ok,
  bad_magic,         // no "P" and four integers, format not 3 or 6, or a comment in the header
  negative_size,     // width or height below 0
  bad_max_value,     // maximum value 0 or above 65535
  too_large,         // buffers would not fit the size limits
  out_of_memory,
  truncated,         // end of input inside the samples
  bad_sample,        // something other than a non-negative number among P3 samples
};

// Caps on what the reader will allocate. The default keeps every buffer derived from the picture
// (samples, palette indices, error rows) within a signed 32-bit size.
struct PpmLimits {
  std::size_t max_pixels = 0;  // 0: only the 32-bit limits apply
};

// Samples above the picture's maximum value are clamped to it as they are read, so everything
// downstream may rely on 0 <= sample <= max_value. Width or height 0 is accepted here; the
// callers decide what an empty picture means.
PpmStatus read_ppm(std::FILE* stream, PpmPicture& picture, const PpmLimits& limits = {});

// The line printed for a failure, ending in a newline ("" for ok).
const char* ppm_status_message(PpmStatus status);
