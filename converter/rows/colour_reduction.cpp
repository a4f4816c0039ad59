#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>

#include "colour_reduction.h"
#include "error_row.h"
#include "nearest_colour.h"
#include "search_kernels.h"
#include "thread_count.h"

namespace {

constexpr int MAX_PALETTE = 256;

// Entries 0 to `entries` - 1, all zero (with a vector's room past the last).
void size_error_row(ErrorRow& row, std::size_t entries) {
  row.assign(ERROR_ENTRY * (entries + 1), 0);
}

// The start errors, red, green and blue of each entry in turn.
void fill_start_errors(ErrorRow& current, std::size_t entries, const ReduceOptions& options) {
  const auto at = [&current](std::size_t i) -> std::int32_t& {
    return current[ERROR_ENTRY * (i / 3) + i % 3];
  };
  if (!options.start_errors.empty()) {
    for (std::size_t i = 0; i < 3 * entries; ++i) {
      at(i) = i < options.start_errors.size() ? options.start_errors[i] : 0;
    }
    return;
  }
  const unsigned seed =
      options.seed ? *options.seed
                   : static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid());
  std::srand(seed);
  for (std::size_t i = 0; i < 3 * entries; ++i) at(i) = std::rand() % 2048 - 1024;
}

// One row without and one with dithering, for one search. The finder is null for the linear
// reference.
struct RowKernels {
  void (*plain)(const std::uint16_t* in, int width, std::uint16_t max, const SearchPalette& palette,
                NearestColourFinder* finder, std::uint8_t* row);
  void (*dither)(int step, const std::uint16_t* in, int width, std::int32_t max,
                 const SearchPalette& palette, NearestColourFinder* finder, std::uint8_t* row,
                 const std::int32_t* current, std::int32_t* next);
};

}  // namespace

#include "search_paths.inc"

namespace {

RowKernels row_kernels(const NearestColourFinder* finder) {
  if (finder == nullptr) {
    return {search_portable::plain_linear, search_portable::dither_linear};
  }
  const bool narrow = finder->narrow();
  if (finder->grey_nearest() != nullptr) {  // never wide
    switch (finder->path()) {
      case SearchPath::avx512:
        return {search_avx512::plain_row<true, true>, search_avx512::dither_row<true, true>};
      case SearchPath::avx2:
        return {search_avx2::plain_row<true, true>, search_avx2::dither_row<true, true>};
      case SearchPath::portable:
        return {search_portable::plain_row<true, true>, search_portable::dither_row<true, true>};
    }
  }
  switch (finder->path()) {
    case SearchPath::avx512:
      return narrow ? RowKernels{search_avx512::plain_row<true>, search_avx512::dither_row<true>}
                    : RowKernels{search_avx512::plain_row<false>, search_avx512::dither_row<false>};
    case SearchPath::avx2:
      return narrow ? RowKernels{search_avx2::plain_row<true>, search_avx2::dither_row<true>}
                    : RowKernels{search_avx2::plain_row<false>, search_avx2::dither_row<false>};
    case SearchPath::portable:
      break;
  }
  return narrow ? RowKernels{search_portable::plain_row<true>, search_portable::dither_row<true>}
                : RowKernels{search_portable::plain_row<false>, search_portable::dither_row<false>};
}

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

// Rows without dithering shared out among worker threads. The caller reads bands of rows into a
// ring of buffers while the workers take rows one at a time from a common counter, waiting only
// for their own row to be read; a band's buffer is refilled once all its rows are done. No thread
// waits for all the others, so one that the system holds back delays only its own row. Each
// pixel depends on itself alone, so the result does not depend on the number of threads.
class ThreadedRows {
 public:
  static constexpr int RING = 4;

  ThreadedRows(int height, int band_rows, std::size_t row_samples, const RowKernels& kernels,
               const SearchPalette& palette, NearestColourFinder* finder, IndexedImage& out)
      : height_(height),
        band_rows_(band_rows),
        row_samples_(row_samples),
        kernels_(kernels),
        palette_(palette),
        finder_(finder),
        width_(out.width),
        stride_(static_cast<std::size_t>(out.stride)),
        indices_(out.indices.data()) {
    for (auto& band : ring_) band.resize(static_cast<std::size_t>(band_rows) * row_samples);
  }
  ThreadedRows(const ThreadedRows&) = delete;
  ThreadedRows& operator=(const ThreadedRows&) = delete;
  ~ThreadedRows() { finish(ready_.load()); }

  // The number of workers that started: as many as asked, or as many as the system would start.
  int start(int threads) {
    try {
      for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
    return static_cast<int>(workers_.size());
  }

  // The buffer for band b, once every row of band b - RING is done.
  std::uint16_t* band_buffer(int b) {
    if (b >= RING) {
      const int previous = b - RING;
      const int rows = std::min(band_rows_, height_ - previous * band_rows_);
      wait_for(done_[previous % RING], [rows](int done) { return done >= rows; });
      done_[previous % RING].store(0, std::memory_order_relaxed);
    }
    return ring_[b % RING].data();
  }
  bool failed() const { return failed_.load(); }
  // Rows 0 to `rows` - 1 are read.
  void publish(int rows) {
    ready_.store(rows, std::memory_order_release);
    ready_.notify_all();
  }
  // No rows beyond `rows` will come; waits for the workers. False when one ran out of memory.
  bool finish(int rows) {
    limit_.store(rows, std::memory_order_release);
    publish(INT32_MAX);  // wakes every waiting worker to see the limit
    for (auto& w : workers_) w.join();
    workers_.clear();
    return !failed_.load();
  }

 private:
  // Spins briefly, then sleeps until the value changes from what was seen.
  template <typename Ready>
  static void wait_for(std::atomic<int>& value, Ready ready) {
    for (int spins = 0;; ++spins) {
      const int seen = value.load(std::memory_order_acquire);
      if (ready(seen)) return;
      if (spins < 64) {
        __builtin_ia32_pause();
      } else {
        value.wait(seen, std::memory_order_acquire);
      }
    }
  }

  void work() {
    try {
      for (;;) {
        const int y = next_row_.fetch_add(1, std::memory_order_relaxed);
        if (y >= height_) return;
        bool give_up = false;
        wait_for(ready_, [&](int ready) {
          give_up = y >= limit_.load(std::memory_order_acquire);
          return give_up || ready > y;
        });
        if (give_up) return;
        const int band = y / band_rows_;
        const std::uint16_t* in = ring_[band % RING].data() +
                                  static_cast<std::size_t>(y - band * band_rows_) * row_samples_;
        kernels_.plain(in, width_, static_cast<std::uint16_t>(palette_.max_value), palette_,
                       finder_, indices_ + static_cast<std::size_t>(y) * stride_);
        const int rows = std::min(band_rows_, height_ - band * band_rows_);
        if (done_[band % RING].fetch_add(1, std::memory_order_release) + 1 == rows) {
          done_[band % RING].notify_one();
        }
      }
    } catch (const std::bad_alloc&) {
      failed_.store(true);
      limit_.store(0, std::memory_order_release);
      // The reader may be waiting for a band this row belongs to: let it go on to the end.
      for (auto& done : done_) {
        done.fetch_add(1 << 24, std::memory_order_release);
        done.notify_one();
      }
    }
  }

  const int height_, band_rows_;
  const std::size_t row_samples_;
  const RowKernels& kernels_;
  const SearchPalette& palette_;
  NearestColourFinder* finder_;
  const int width_;
  const std::size_t stride_;
  std::uint8_t* indices_;
  std::vector<std::uint16_t> ring_[RING];
  std::atomic<int> done_[RING] = {};
  std::atomic<int> next_row_{0}, ready_{0};
  std::atomic<int> limit_{INT32_MAX};
  std::atomic<bool> failed_{false};
  std::vector<std::thread> workers_;
};

// Worker threads for rows without dithering: as asked, or the default for the picture's size.
int worker_count(int width, int height, const ReduceOptions& options) {
  if (options.threads > 0) return options.threads;
  return threads_for_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

template <typename Rows>
PpmStatus reduce_rows_shared(Rows& rows, int threads, const RowKernels& kernels,
                             const SearchPalette* palette, NearestColourFinder* finder,
                             IndexedImage& out) {
  constexpr std::size_t BAND_PIXELS = 1 << 14;
  const std::size_t width = static_cast<std::size_t>(out.width);
  const std::size_t stride = static_cast<std::size_t>(out.stride);
  const int height = out.height;
  const int band_rows = static_cast<int>(std::max<std::size_t>(BAND_PIXELS / width, 1));
  out.indices.resize(static_cast<std::size_t>(height) * stride);
  // Every thread's buffers are made before any starts, so the workers allocate nothing.
  std::vector<typename Rows::Scratch> scratch;
  for (int t = 0; t < threads; ++t)
    scratch.push_back(rows.scratch(static_cast<std::size_t>(band_rows)));
  std::atomic<int> next{0};
  std::atomic<bool> stop{false}, short_read{false}, no_memory{false};
  const auto work = [&](typename Rows::Scratch& mine) {
    try {
      while (!stop.load(std::memory_order_relaxed)) {
        const int y = next.fetch_add(band_rows, std::memory_order_relaxed);
        if (y >= height) return;
        const int count = std::min(band_rows, height - y);
        const std::uint16_t* samples = nullptr;
        if (rows.rows(y, count, mine, samples) != PpmStatus::ok) {
          short_read.store(true);
          stop.store(true);
          return;
        }
        if (palette == nullptr) {  // every pixel is entry 0
          std::fill_n(out.indices.data() + static_cast<std::size_t>(y) * stride,
                      static_cast<std::size_t>(count) * stride, std::uint8_t{0});
          continue;
        }
        for (int k = 0; k < count; ++k) {
          std::uint8_t* row = out.indices.data() + static_cast<std::size_t>(y + k) * stride;
          kernels.plain(samples + static_cast<std::size_t>(k) * width * 3, out.width,
                        static_cast<std::uint16_t>(palette->max_value), *palette, finder, row);
          std::fill(row + width, row + stride, std::uint8_t{0});
        }
      }
    } catch (const std::bad_alloc&) {
      no_memory.store(true);
      stop.store(true);
    }
  };
  std::vector<std::thread> workers;
  try {
    for (int t = 1; t < threads; ++t)
      workers.emplace_back(work, std::ref(scratch[static_cast<std::size_t>(t)]));
  } catch (const std::system_error&) {
    // As many as the system would start; the rest of the work falls to those.
  }
  work(scratch[0]);
  for (auto& w : workers) w.join();
  if (no_memory.load()) throw std::bad_alloc();
  const bool whole = !short_read.load();
  rows.finish(whole);
  return whole ? PpmStatus::ok : PpmStatus::truncated;
}

template <typename Rows>
std::optional<PpmStatus> reduce_rows_threaded(Rows& rows, int threads, const RowKernels& kernels,
                                              const SearchPalette& palette,
                                              NearestColourFinder* finder, IndexedImage& out) {
  // Small enough for the caches and for reading to overlap with reducing (at least 4 bands).
  constexpr std::size_t BAND_PIXELS = 1 << 15;
  const std::size_t width = static_cast<std::size_t>(out.width);
  const int band_rows = static_cast<int>(std::max<std::size_t>(
      std::min(BAND_PIXELS / width, (static_cast<std::size_t>(out.height) + 3) / 4), 1));
  const std::size_t row_samples = width * 3;
  // Sized in full beforehand (the space is reserved already), so that the workers write into a
  // buffer that no longer changes.
  out.indices.resize(static_cast<std::size_t>(out.height) * static_cast<std::size_t>(out.stride),
                     0);
  ThreadedRows shared(out.height, band_rows, row_samples, kernels, palette, finder, out);
  if (shared.start(threads) == 0) {
    out.indices.clear();
    return std::nullopt;  // nothing read yet: the rows go in order after all
  }
  PpmStatus read = PpmStatus::ok;
  int y = 0;
  for (int band = 0; y < out.height && read == PpmStatus::ok; ++band) {
    std::uint16_t* buffer = shared.band_buffer(band);
    const int count = std::min(band_rows, out.height - y);
    for (int k = 0; k < count; ++k, ++y) {
      const std::uint16_t* in = nullptr;
      read = rows.next(in);
      if (read != PpmStatus::ok) break;
      std::copy(in, in + row_samples, buffer + static_cast<std::size_t>(k) * row_samples);
    }
    shared.publish(y);
    if (shared.failed()) break;
  }
  if (!shared.finish(y)) throw std::bad_alloc();
  return read;
}

// Reduces the rows one by one into `out` (sized already, indices reserved). With no palette (a
// one-colour map) the rows are still read, so that a stream is checked and consumed in full.
// The index rows and the error rows grow only as rows arrive.
template <typename Rows>
PpmStatus reduce_rows_in_order(Rows& rows, bool dither, const SearchPalette* palette,
                               NearestColourFinder* finder, const RowKernels& kernels,
                               IndexedImage& out, const ReduceOptions& options) {
  const int width = out.width;
  const std::size_t stride = static_cast<std::size_t>(out.stride);
  ErrorRow current, next;
  for (int y = 0; y < out.height; ++y) {
    const std::uint16_t* in = nullptr;
    if (const PpmStatus s = rows.next(in); s != PpmStatus::ok) return s;
    out.indices.resize((static_cast<std::size_t>(y) + 1) * stride, 0);
    if (palette == nullptr) continue;
    std::uint8_t* row = out.indices.data() + static_cast<std::size_t>(y) * stride;
    if (!dither) {
      kernels.plain(in, width, static_cast<std::uint16_t>(palette->max_value), *palette, finder,
                    row);
      continue;
    }
    if (y == 0) {
      const std::size_t entries = static_cast<std::size_t>(width) + 2;
      size_error_row(current, entries);
      size_error_row(next, entries);
      fill_start_errors(current, entries, options);
    }
    kernels.dither(y % 2 == 0 ? 1 : -1, in, width, palette->max_value, *palette, finder, row,
                   current.data(), next.data());
    std::swap(current, next);
  }
  return PpmStatus::ok;
}

// Rows without dithering go to threads when the picture is large enough: fetched by the
// threads themselves where the rows allow it (in memory, in a regular file), else read in order
// and handed out.
template <typename Rows>
PpmStatus reduce_rows(Rows& rows, bool dither, const SearchPalette* palette,
                      NearestColourFinder* finder, IndexedImage& out,
                      const ReduceOptions& options) {
  const RowKernels kernels = row_kernels(finder);
  if constexpr (std::is_same_v<Rows, FileRows>) {
    // Chosen only without dithering and for several threads.
    return reduce_rows_shared(rows, worker_count(out.width, out.height, options), kernels, palette,
                              finder, out);
  } else {
    if (palette != nullptr && !dither) {
      if (const int threads = worker_count(out.width, out.height, options); threads > 1) {
        if constexpr (std::is_same_v<Rows, MemoryRows>) {
          return reduce_rows_shared(rows, threads, kernels, palette, finder, out);
        } else {
          if (const auto read =
                  reduce_rows_threaded(rows, threads, kernels, *palette, finder, out)) {
            return *read;
          }
        }
      }
    }
    return reduce_rows_in_order(rows, dither, palette, finder, kernels, out, options);
  }
}

std::uint16_t rescale_sample(std::uint32_t v, std::uint32_t from, std::uint32_t to) {
  // v and to are at most 65535, so v * to + from / 2 stays below 2^32.
  return static_cast<std::uint16_t>((v * to + from / 2) / from);
}

// Checks the colour map against a picture of this size and maximum, reduces its rows and, once
// they are all in, rescales the colour map in place. The search palette is made from the
// rescaled values beforehand, so a picture that fails to read leaves the colour map untouched
// and no rescaling note printed.
template <typename Rows>
ReduceResult reduce_with(Rows& rows, int width, int height, unsigned max_value, bool dither,
                         PpmPicture& colormap, IndexedImage& out, const ReduceOptions& options) {
  out = IndexedImage{};
  if (width <= 0 || height <= 0) return {ReduceStatus::empty_picture};
  const std::size_t total = colormap.pixel_count();
  if (total == 0 || colormap.samples.size() < total * 3) return {ReduceStatus::empty_colour_map};
  const unsigned map_max = colormap.max_value;
  if (map_max == 0 && max_value != 0) return {ReduceStatus::colour_map_unscalable};
  const int count = static_cast<int>(std::min<std::size_t>(total, MAX_PALETTE));
  try {
    out.width = width;
    out.height = height;
    out.depth = palette_depth(count);
    out.stride = (width + 15) / 16 * 16;
    out.indices.reserve(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(height));
    std::vector<std::uint16_t> entries(colormap.samples.begin(),
                                       colormap.samples.begin() + 3 * count);
    if (map_max != max_value) {
      for (auto& v : entries) v = rescale_sample(v, map_max, max_value);
    }
    const SearchPalette palette = make_search_palette(entries, count, static_cast<int>(max_value));
    PpmStatus read;
    if (total < 2) {
      read = reduce_rows(rows, dither, nullptr, nullptr, out, options);
    } else if (options.linear_search) {
      read = reduce_rows(rows, dither, &palette, nullptr, out, options);
    } else {
      NearestColourFinder finder(palette, options.search_path.value_or(search_path_best()));
      read = reduce_rows(rows, dither, &palette, &finder, out, options);
    }
    if (read != PpmStatus::ok) {
      out = IndexedImage{};
      return {ReduceStatus::unreadable, read};
    }
  } catch (const std::bad_alloc&) {
    out = IndexedImage{};
    return {ReduceStatus::out_of_memory};
  } catch (const std::length_error&) {
    out = IndexedImage{};
    return {ReduceStatus::out_of_memory};
  }
  rescale_colour_map(colormap, max_value, options.note_stream);
  return {};
}

}  // namespace

int palette_depth(int count) {
  int d = 1;
  while ((1 << d) < count) ++d;
  return d;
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

ReduceResult reduce_loaded_picture(const PpmPicture& picture, bool dither, PpmPicture& colormap,
                                   IndexedImage& out, const ReduceOptions& options) {
  if (picture.width > 0 && picture.height > 0 &&
      picture.samples.size() < picture.pixel_count() * 3) {
    out = IndexedImage{};
    return {ReduceStatus::unreadable, PpmStatus::truncated};
  }
  MemoryRows rows(picture);
  return reduce_with(rows, picture.width, picture.height, picture.max_value, dither, colormap, out,
                     options);
}

ReduceResult reduce_picture(std::FILE* stream, bool dither, PpmPicture& colormap, IndexedImage& out,
                            const ReduceOptions& options) {
  out = IndexedImage{};
  PpmHeader header;
  const PpmStatus read = read_ppm_header(stream, header, options.limits);
  if (read != PpmStatus::ok) return {ReduceStatus::unreadable, read};
  // Without dithering, a raw picture in a regular file large enough for several threads is read
  // by the threads themselves; everything else is read in order.
  off_t start = 0;
  if (!dither && header.format == 6 && FileRows::seekable(stream, start)) {
    if (worker_count(header.width, header.height, options) > 1) {
      FileRows rows(stream, start, header);
      return reduce_with(rows, header.width, header.height, header.max_value, dither, colormap, out,
                         options);
    }
  }
  StreamRows rows(stream, header);
  return reduce_with(rows, header.width, header.height, header.max_value, dither, colormap, out,
                     options);
}

const char* reduce_result_message(const ReduceResult& result) {
  switch (result.status) {
    case ReduceStatus::ok:
      return "";
    case ReduceStatus::unreadable:
      return ppm_status_message(result.ppm);
    case ReduceStatus::empty_picture:
      return "empty picture - width and height must be at least 1\n";
    case ReduceStatus::empty_colour_map:
      return "null colormap??\n";
    case ReduceStatus::colour_map_unscalable:
      return "colormap maximum value is 0 - cannot rescale it to the picture\n";
    case ReduceStatus::out_of_memory:
      return "out of memory!\n";
  }
  return "out of memory!\n";
}
