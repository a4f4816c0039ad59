#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "colour_reduction.h"
#include "nearest_colour.h"
#include "search_kernels.h"

namespace {

constexpr int MAX_PALETTE = 256;

using ErrorRow = std::vector<std::int64_t>;

// The reference search, in the same shape as the fast ones.
struct LinearSearch {
  const SearchPalette& palette;
  int find(int r, int g, int b) const { return nearest_colour_linear(palette, r, g, b); }
  int find_uncached(int r, int g, int b) const { return find(r, g, b); }
};

template <typename Search>
void reduce_plain_row(const std::uint16_t* in, int width, std::uint16_t max, Search& search,
                      std::uint8_t* row) {
  // read_ppm clamps already; a picture built by hand may not be.
  for (int x = 0; x < width; ++x, in += 3) {
    row[x] = static_cast<std::uint8_t>(
        search.find(std::min(in[0], max), std::min(in[1], max), std::min(in[2], max)));
  }
}

// Error rows hold red, green and blue side by side: entry k of channel c is at 3 * k + c.
void fill_start_errors(ErrorRow& current, const ReduceOptions& options) {
  if (!options.start_errors.empty()) {
    for (std::size_t i = 0; i < current.size(); ++i) {
      current[i] = i < options.start_errors.size() ? options.start_errors[i] : 0;
    }
    return;
  }
  const unsigned seed =
      options.seed ? *options.seed
                   : static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid());
  std::srand(seed);
  for (auto& e : current) e = std::rand() % 2048 - 1024;
}

// One row in one direction (STEP +1 or -1). Each pixel sends 7/16 of its error to the pixel
// ahead and 3/16, 5/16, 1/16 to the entries behind, below and ahead in the next row. The share for
// the pixel ahead and the next-row entries still collecting are kept in locals; each next-row
// entry is stored once, when no later pixel of the row adds to it, so `next` needs no clearing.
// The current row's entries are only read: after this row they are overwritten anyway.
template <int STEP, typename Search>
void dither_row(const std::uint16_t* in, int width, std::int64_t max, const SearchPalette& palette,
                const Search& search, std::uint8_t* row, const std::int64_t* current,
                std::int64_t* next) {
  const std::int32_t* red = palette.red.data();
  const std::int32_t* green = palette.green.data();
  const std::int32_t* blue = palette.blue.data();
  // Channels spelt out one by one so that everything carried from pixel to pixel stays in
  // registers: the 7/16 shares for the next pixel, the next-row entry below the current pixel and
  // the one ahead of it, as collected so far.
  std::int64_t ahead_r = 0, ahead_g = 0, ahead_b = 0;
  std::int64_t below_r = 0, below_g = 0, below_b = 0;
  std::int64_t further_r = 0, further_g = 0, further_b = 0;
  const auto working = [max](std::int64_t sample, std::int64_t error) {
    return std::min(std::max<std::int64_t>(sample + error / 1024, 0), max);
  };
  int x = STEP > 0 ? 0 : width - 1;
  for (int step = 0; step < width; ++step, x += STEP) {
    const std::uint16_t* pixel = in + 3 * static_cast<std::size_t>(x);
    const std::int64_t* here = current + 3 * (static_cast<std::size_t>(x) + 1);
    const std::int64_t r = working(pixel[0], here[0] + ahead_r);
    const std::int64_t g = working(pixel[1], here[1] + ahead_g);
    const std::int64_t b = working(pixel[2], here[2] + ahead_b);
    const int index =
        search.find_uncached(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
    row[x] = static_cast<std::uint8_t>(index);
    const std::int64_t er = r - red[index], eg = g - green[index], eb = b - blue[index];
    std::int64_t* behind = next + 3 * (static_cast<std::size_t>(x) + 1 - STEP);
    behind[0] = below_r + er * 192;
    behind[1] = below_g + eg * 192;
    behind[2] = below_b + eb * 192;
    below_r = further_r + er * 320;
    below_g = further_g + eg * 320;
    below_b = further_b + eb * 320;
    further_r = er * 64;
    further_g = eg * 64;
    further_b = eb * 64;
    ahead_r = er * 448;
    ahead_g = eg * 448;
    ahead_b = eb * 448;
  }
  // x is now one step past the row: the entries below the last pixel and beyond it.
  std::int64_t* below_last = next + 3 * static_cast<std::size_t>(x + 1 - STEP);
  std::int64_t* beyond = next + 3 * static_cast<std::size_t>(x + 1);
  below_last[0] = below_r;
  below_last[1] = below_g;
  below_last[2] = below_b;
  beyond[0] = further_r;
  beyond[1] = further_g;
  beyond[2] = further_b;
}

// The channels of a dithered pixel are best left as scalars: packed into vectors they wait for
// inserts and extracts on the chain from one pixel to the next.
#if defined(__GNUC__) && !defined(__clang__)
#define DITHER_SCALAR __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define DITHER_SCALAR
#endif

// One row without and one with dithering, for one search. The finder is null for the linear
// reference. Each path's rows are compiled for its instruction set, so that the search is
// inlined whole into the pixel loop.
struct RowKernels {
  void (*plain)(const std::uint16_t* in, int width, std::uint16_t max, const SearchPalette& palette,
                NearestColourFinder* finder, std::uint8_t* row);
  void (*dither)(int step, const std::uint16_t* in, int width, std::int64_t max,
                 const SearchPalette& palette, NearestColourFinder* finder, std::uint8_t* row,
                 const std::int64_t* current, std::int64_t* next);
};

void plain_linear(const std::uint16_t* in, int width, std::uint16_t max,
                  const SearchPalette& palette, NearestColourFinder*, std::uint8_t* row) {
  LinearSearch search{palette};
  reduce_plain_row(in, width, max, search, row);
}

DITHER_SCALAR void dither_linear(int step, const std::uint16_t* in, int width, std::int64_t max,
                                 const SearchPalette& palette, NearestColourFinder*,
                                 std::uint8_t* row, const std::int64_t* current,
                                 std::int64_t* next) {
  LinearSearch search{palette};
  if (step > 0) {
    dither_row<1>(in, width, max, palette, search, row, current, next);
  } else {
    dither_row<-1>(in, width, max, palette, search, row, current, next);
  }
}

template <SearchPath PATH, bool NARROW>
[[gnu::always_inline]] inline void plain_body(const std::uint16_t* in, int width, std::uint16_t max,
                                              NearestColourFinder* finder, std::uint8_t* row) {
  search_kernels::MemoSearch<PATH, NARROW> search{{*finder}};
  reduce_plain_row(in, width, max, search, row);
}

template <SearchPath PATH, bool NARROW>
[[gnu::always_inline]] inline void dither_body(int step, const std::uint16_t* in, int width,
                                               std::int64_t max, const SearchPalette& palette,
                                               NearestColourFinder* finder, std::uint8_t* row,
                                               const std::int64_t* current, std::int64_t* next) {
  const search_kernels::PathSearch<PATH, NARROW> search{*finder};
  if (step > 0) {
    dither_row<1>(in, width, max, palette, search, row, current, next);
  } else {
    dither_row<-1>(in, width, max, palette, search, row, current, next);
  }
}

template <bool NARROW>
void plain_portable(const std::uint16_t* in, int width, std::uint16_t max, const SearchPalette&,
                    NearestColourFinder* finder, std::uint8_t* row) {
  plain_body<SearchPath::portable, NARROW>(in, width, max, finder, row);
}
template <bool NARROW>
[[gnu::flatten]] SEARCH_TARGET_AVX2 void plain_avx2(const std::uint16_t* in, int width,
                                                    std::uint16_t max, const SearchPalette&,
                                                    NearestColourFinder* finder,
                                                    std::uint8_t* row) {
  plain_body<SearchPath::avx2, NARROW>(in, width, max, finder, row);
}
template <bool NARROW>
[[gnu::flatten]] SEARCH_TARGET_AVX512 void plain_avx512(const std::uint16_t* in, int width,
                                                        std::uint16_t max, const SearchPalette&,
                                                        NearestColourFinder* finder,
                                                        std::uint8_t* row) {
  plain_body<SearchPath::avx512, NARROW>(in, width, max, finder, row);
}

template <bool NARROW>
DITHER_SCALAR void dither_portable(int step, const std::uint16_t* in, int width, std::int64_t max,
                                   const SearchPalette& palette, NearestColourFinder* finder,
                                   std::uint8_t* row, const std::int64_t* current,
                                   std::int64_t* next) {
  dither_body<SearchPath::portable, NARROW>(step, in, width, max, palette, finder, row, current,
                                            next);
}
template <bool NARROW>
[[gnu::flatten]] DITHER_SCALAR SEARCH_TARGET_AVX2 void dither_avx2(
    int step, const std::uint16_t* in, int width, std::int64_t max, const SearchPalette& palette,
    NearestColourFinder* finder, std::uint8_t* row, const std::int64_t* current,
    std::int64_t* next) {
  dither_body<SearchPath::avx2, NARROW>(step, in, width, max, palette, finder, row, current, next);
}
template <bool NARROW>
[[gnu::flatten]] DITHER_SCALAR SEARCH_TARGET_AVX512 void dither_avx512(
    int step, const std::uint16_t* in, int width, std::int64_t max, const SearchPalette& palette,
    NearestColourFinder* finder, std::uint8_t* row, const std::int64_t* current,
    std::int64_t* next) {
  dither_body<SearchPath::avx512, NARROW>(step, in, width, max, palette, finder, row, current,
                                          next);
}

RowKernels row_kernels(const NearestColourFinder* finder) {
  if (finder == nullptr) return {plain_linear, dither_linear};
  const bool narrow = finder->narrow();
  switch (finder->path()) {
    case SearchPath::avx512:
      return narrow ? RowKernels{plain_avx512<true>, dither_avx512<true>}
                    : RowKernels{plain_avx512<false>, dither_avx512<false>};
    case SearchPath::avx2:
      return narrow ? RowKernels{plain_avx2<true>, dither_avx2<true>}
                    : RowKernels{plain_avx2<false>, dither_avx2<false>};
    case SearchPath::portable:
      break;
  }
  return narrow ? RowKernels{plain_portable<true>, dither_portable<true>}
                : RowKernels{plain_portable<false>, dither_portable<false>};
}

// Rows of a picture already in memory.
class MemoryRows {
 public:
  explicit MemoryRows(const PpmPicture& picture) : picture_(picture) {}
  PpmStatus next(const std::uint16_t*& row) {
    row = picture_.samples.data() + y_++ * static_cast<std::size_t>(picture_.width) * 3;
    return PpmStatus::ok;
  }

 private:
  const PpmPicture& picture_;
  std::size_t y_ = 0;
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

// Rows without dithering shared out among worker threads, a band of rows at a time: while the
// workers reduce one band the caller reads the next. Each pixel depends on itself alone, so the
// result does not depend on the number of threads.
class RowWorkers {
 public:
  RowWorkers(int threads, const RowKernels& kernels, const SearchPalette& palette,
             NearestColourFinder* finder, IndexedImage& out)
      : kernels_(kernels), palette_(palette), finder_(finder), out_(out) {
    for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
  }
  RowWorkers(const RowWorkers&) = delete;
  RowWorkers& operator=(const RowWorkers&) = delete;
  ~RowWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (auto& w : workers_) w.join();
  }

  // Hands out rows y0 to y0 + count - 1, whose samples lie one after the other at `samples`.
  void start(const std::uint16_t* samples, int y0, int count) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      samples_ = samples;
      y0_ = y0;
      count_ = count;
      next_row_.store(0, std::memory_order_relaxed);
      finished_ = 0;
      ++generation_;
    }
    start_.notify_all();
  }

  // Waits for the band started last; false when a worker ran out of memory.
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_ == static_cast<int>(workers_.size()); });
    return !failed_;
  }

 private:
  void work() {
    std::uint64_t seen = 0;
    for (;;) {
      const std::uint16_t* samples;
      int y0, count;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        start_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        samples = samples_;
        y0 = y0_;
        count = count_;
      }
      bool failed = false;
      const int width = out_.width;
      const std::size_t stride = static_cast<std::size_t>(out_.stride);
      try {
        for (int k; (k = next_row_.fetch_add(1, std::memory_order_relaxed)) < count;) {
          kernels_.plain(samples + static_cast<std::size_t>(k) * width * 3, width,
                         static_cast<std::uint16_t>(palette_.max_value), palette_, finder_,
                         out_.indices.data() + (static_cast<std::size_t>(y0) + k) * stride);
        }
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = failed_ || failed;
        // Every worker reports every band, so none can still be taking rows of this band when
        // the next one starts.
        if (++finished_ == static_cast<int>(workers_.size())) done_.notify_one();
      }
    }
  }

  const RowKernels& kernels_;
  const SearchPalette& palette_;
  NearestColourFinder* finder_;
  IndexedImage& out_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::uint64_t generation_ = 0;
  bool stop_ = false, failed_ = false;
  const std::uint16_t* samples_ = nullptr;
  int y0_ = 0, count_ = 0, finished_ = 0;
  std::atomic<int> next_row_{0};
  std::vector<std::thread> workers_;
};

// Worker threads for rows without dithering: as asked, or, by default, one per processor up to
// MAX_THREADS once the picture is large enough to repay starting them.
int worker_count(const IndexedImage& out, const ReduceOptions& options) {
  constexpr int MAX_THREADS = 8;
  constexpr std::size_t MIN_PIXELS = 1 << 16;
  if (options.threads > 0) return options.threads;
  if (static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) < MIN_PIXELS) {
    return 1;
  }
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, MAX_THREADS);
}

template <typename Rows>
PpmStatus reduce_rows_threaded(Rows& rows, int threads, const RowKernels& kernels,
                               const SearchPalette& palette, NearestColourFinder* finder,
                               IndexedImage& out) {
  // Small enough for the caches and for reading to overlap with reducing (at least 4 bands).
  constexpr std::size_t BAND_PIXELS = 1 << 16;
  const std::size_t width = static_cast<std::size_t>(out.width);
  const int band_rows = static_cast<int>(std::max<std::size_t>(
      std::min(BAND_PIXELS / width, (static_cast<std::size_t>(out.height) + 3) / 4), 1));
  const std::size_t row_samples = width * 3;
  const std::size_t stride = static_cast<std::size_t>(out.stride);
  std::vector<std::uint16_t> bands[2];
  // Reads the band starting at row y into bands[which]; the number of rows, or 0 on failure.
  PpmStatus read = PpmStatus::ok;
  const auto read_band = [&](int y, int which) {
    const int count = std::min(band_rows, out.height - y);
    auto& band = bands[which];
    band.resize(static_cast<std::size_t>(count) * row_samples);
    for (int k = 0; k < count; ++k) {
      const std::uint16_t* in = nullptr;
      read = rows.next(in);
      if (read != PpmStatus::ok) return 0;
      std::copy(in, in + row_samples, band.begin() + static_cast<std::ptrdiff_t>(k * row_samples));
    }
    return count;
  };
  RowWorkers workers(threads, kernels, palette, finder, out);
  int count = read_band(0, 0);
  for (int y = 0, which = 0; count > 0; which ^= 1) {
    out.indices.resize((static_cast<std::size_t>(y) + count) * stride, 0);
    workers.start(bands[which].data(), y, count);
    y += count;
    const int next_count = y < out.height ? read_band(y, which ^ 1) : 0;
    if (!workers.wait()) throw std::bad_alloc();
    count = next_count;
  }
  return read;
}

// Reduces the rows one by one into `out` (sized already, indices reserved). With no palette (a
// one-colour map) the rows are still read, so that a stream is checked and consumed in full.
// The index rows and the error rows grow only as rows arrive.
template <typename Rows>
PpmStatus reduce_rows(Rows& rows, bool dither, const SearchPalette* palette,
                      NearestColourFinder* finder, IndexedImage& out,
                      const ReduceOptions& options) {
  const int width = out.width;
  const std::size_t stride = static_cast<std::size_t>(out.stride);
  const RowKernels kernels = row_kernels(finder);
  if (palette != nullptr && !dither) {
    const int threads = worker_count(out, options);
    if (threads > 1) return reduce_rows_threaded(rows, threads, kernels, *palette, finder, out);
  }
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
      current.assign(3 * entries, 0);
      next.assign(3 * entries, 0);
      fill_start_errors(current, options);
    }
    kernels.dither(y % 2 == 0 ? 1 : -1, in, width, palette->max_value, *palette, finder, row,
                   current.data(), next.data());
    std::swap(current, next);
  }
  return PpmStatus::ok;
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
  if (total == 0 || colormap.samples.size() < total * 3) return {ReduceStatus::empty_colormap};
  const unsigned map_max = colormap.max_value;
  if (map_max == 0 && max_value != 0) return {ReduceStatus::colormap_unscalable};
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
  rescale_colormap(colormap, max_value, options.note_stream);
  return {};
}

}  // namespace

int palette_depth(int count) {
  int d = 1;
  while ((1 << d) < count) ++d;
  return d;
}

bool rescale_colormap(PpmPicture& colormap, unsigned picture_max, std::FILE* note_stream) {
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
    case ReduceStatus::empty_colormap:
      return "null colormap??\n";
    case ReduceStatus::colormap_unscalable:
      return "colormap maximum value is 0 - cannot rescale it to the picture\n";
    case ReduceStatus::out_of_memory:
      return "out of memory!\n";
  }
  return "out of memory!\n";
}
