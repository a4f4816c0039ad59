#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <new>
#include <stdexcept>

#include "colour_reduction.h"
#include "nearest_colour.h"

namespace {

constexpr int MAX_PALETTE = 256;

using ErrorRow = std::vector<std::int64_t>;

// The reference search, in the same shape as NearestColourFinder.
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
                Search& search, std::uint8_t* row, const std::int64_t* current,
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

// Reduces the rows one by one into `out` (sized already, indices reserved). With no palette (a
// one-colour map) the rows are still read, so that a stream is checked and consumed in full.
// The index rows and the error rows grow only as rows arrive.
template <typename Search, typename Rows>
PpmStatus reduce_rows(Rows& rows, bool dither, const SearchPalette* palette, Search* search,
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
      reduce_plain_row(in, width, static_cast<std::uint16_t>(palette->max_value), *search, row);
      continue;
    }
    if (y == 0) {
      const std::size_t entries = static_cast<std::size_t>(width) + 2;
      current.assign(3 * entries, 0);
      next.assign(3 * entries, 0);
      fill_start_errors(current, options);
    }
    if (y % 2 == 0) {
      dither_row<1>(in, width, palette->max_value, *palette, *search, row, current.data(),
                    next.data());
    } else {
      dither_row<-1>(in, width, palette->max_value, *palette, *search, row, current.data(),
                     next.data());
    }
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
      read = reduce_rows<LinearSearch>(rows, dither, nullptr, nullptr, out, options);
    } else if (options.linear_search) {
      LinearSearch search{palette};
      read = reduce_rows(rows, dither, &palette, &search, out, options);
    } else {
      NearestColourFinder search(palette);
      read = reduce_rows(rows, dither, &palette, &search, out, options);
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
