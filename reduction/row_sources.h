#pragma once
// Where the rows of a picture come from: memory, a regular file that any thread may read at any
// row, or a stream read in order. Each gives the rows as samples within 0 to the picture's maximum.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "formats/ppm/ppm_picture.h"
#include "formats/ppm/ppm_reader.h"

// Rows of a picture already in memory.
class MemoryRows {
 public:
  explicit MemoryRows(const PpmPicture& picture) : picture_(picture) {}
  PpmStatus next(const std::uint16_t*& row) {
    row = picture_.samples.data() + y_++ * static_cast<std::size_t>(picture_.width) * 3;
    return PpmStatus::ok;
  }
  // Any thread may ask for any rows at once: they are all there already.
  struct Scratch {};
  Scratch scratch(std::size_t) const { return {}; }
  PpmStatus rows(int y, int, Scratch&, const std::uint16_t*& samples) const {
    samples = picture_.samples.data() + static_cast<std::size_t>(y) * picture_.width * 3;
    return PpmStatus::ok;
  }
  void finish(bool) {}

 private:
  const PpmPicture& picture_;
  std::size_t y_ = 0;
};

// The raw samples of a picture in a regular file, read by whichever thread reduces them, each
// at the rows' own offset, so that reading is shared out with the searching. Once done, the
// stream is moved past the picture as if it had been read through.
class FileRows {
 public:
  FileRows(std::FILE* stream, off_t start, const PpmHeader& header)
      : stream_(stream),
        fd_(fileno(stream)),
        start_(start),
        max_(header.max_value),
        row_samples_(static_cast<std::size_t>(header.width) * 3),
        row_bytes_(row_samples_ * (header.max_value > 255 ? 2 : 1)),
        end_(start + static_cast<off_t>(row_bytes_) * header.height) {}

  // The regular file behind a stream, and where the stream stands in it; false when the stream
  // is something else (a pipe, a terminal) and must be read in order.
  static bool seekable(std::FILE* stream, off_t& start) {
    struct stat st {};
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    start = ftello(stream);
    return start >= 0;
  }

  struct Scratch {
    std::vector<unsigned char> bytes;
    std::vector<std::uint16_t> samples;
  };
  Scratch scratch(std::size_t rows) const {
    return {std::vector<unsigned char>(rows * row_bytes_),
            std::vector<std::uint16_t>(rows * row_samples_)};
  }
  PpmStatus rows(int y, int count, Scratch& scratch, const std::uint16_t*& samples) const {
    const std::size_t want = static_cast<std::size_t>(count) * row_bytes_;
    const off_t at = start_ + static_cast<off_t>(row_bytes_) * y;
    for (std::size_t got = 0; got < want;) {
      const ssize_t n =
          pread(fd_, scratch.bytes.data() + got, want - got, at + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return PpmStatus::truncated;
      got += static_cast<std::size_t>(n);
    }
    widen_raw_samples(scratch.bytes.data(), static_cast<std::size_t>(count) * row_samples_, max_,
                      scratch.samples.data());
    samples = scratch.samples.data();
    return PpmStatus::ok;
  }
  // Right after the picture; at the end of the file when it fell short.
  void finish(bool whole) {
    if (whole) {
      fseeko(stream_, end_, SEEK_SET);
    } else {
      fseeko(stream_, 0, SEEK_END);
    }
  }

 private:
  std::FILE* stream_;
  int fd_;
  off_t start_;
  unsigned max_;
  std::size_t row_samples_, row_bytes_;
  off_t end_;
};

// Rows read from a stream as they are needed: only one row of samples is held at a time.
class StreamRows {
 public:
  StreamRows(std::FILE* stream, const PpmHeader& header) : reader_(stream, header) {}
  PpmStatus next(const std::uint16_t*& row) {
    const PpmStatus s = reader_.read_row(row_);
    row = row_.data();
    return s;
  }

 private:
  PpmRowReader reader_;
  std::vector<std::uint16_t> row_;
};
