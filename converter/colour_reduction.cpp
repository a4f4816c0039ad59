#include "colour_reduction.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <new>
#include <stdexcept>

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
void reduce_plain(const PpmPicture& picture, Search& search, IndexedImage& out) {
  // read_ppm clamps already; a picture built by hand may not be.
  const std::uint16_t max = picture.max_value;
  for (int y = 0; y < picture.height; ++y) {
    const std::uint16_t* in = picture.samples.data() + static_cast<std::size_t>(y) * picture.width * 3;
    std::uint8_t* row = out.indices.data() + static_cast<std::size_t>(y) * out.stride;
    for (int x = 0; x < picture.width; ++x, in += 3) {
      row[x] = static_cast<std::uint8_t>(
          search.find(std::min(in[0], max), std::min(in[1], max), std::min(in[2], max)));
    }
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
  const unsigned seed = options.seed ? *options.seed
                                     : static_cast<unsigned>(std::time(nullptr)) ^
                                           static_cast<unsigned>(getpid());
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

template <typename Search>
void reduce_dithered(const PpmPicture& picture, const SearchPalette& palette, Search& search,
                     IndexedImage& out, const ReduceOptions& options) {
  const std::size_t entries = static_cast<std::size_t>(picture.width) + 2;
  ErrorRow current(3 * entries), next(3 * entries);
  fill_start_errors(current, options);
  const std::int64_t max = palette.max_value;
  for (int y = 0; y < picture.height; ++y) {
    const std::uint16_t* in = picture.samples.data() + static_cast<std::size_t>(y) * picture.width * 3;
    std::uint8_t* row = out.indices.data() + static_cast<std::size_t>(y) * out.stride;
    if (y % 2 == 0) {
      dither_row<1>(in, picture.width, max, palette, search, row, current.data(), next.data());
    } else {
      dither_row<-1>(in, picture.width, max, palette, search, row, current.data(), next.data());
    }
    std::swap(current, next);
  }
}

template <typename Search>
void reduce_with(const PpmPicture& picture, bool dither, const SearchPalette& palette,
                 Search& search, IndexedImage& out, const ReduceOptions& options) {
  if (dither) {
    reduce_dithered(picture, palette, search, out, options);
  } else {
    reduce_plain(picture, search, out);
  }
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
  // v and p are at most 65535, so v * p + k / 2 stays below 2^32.
  for (auto& v : colormap.samples) v = static_cast<std::uint16_t>((v * p + k / 2) / k);
  colormap.max_value = static_cast<std::uint16_t>(p);
  return true;
}

ReduceResult reduce_loaded_picture(const PpmPicture& picture, bool dither, PpmPicture& colormap,
                                   IndexedImage& out, const ReduceOptions& options) {
  out = IndexedImage{};
  if (picture.width <= 0 || picture.height <= 0) return {ReduceStatus::empty_picture};
  if (picture.samples.size() < picture.pixel_count() * 3) {
    return {ReduceStatus::unreadable, PpmStatus::truncated};
  }
  const std::size_t total = colormap.pixel_count();
  if (total == 0 || colormap.samples.size() < total * 3) return {ReduceStatus::empty_colormap};
  if (!rescale_colormap(colormap, picture.max_value, options.note_stream)) {
    return {ReduceStatus::colormap_unscalable};
  }
  const int count = static_cast<int>(std::min<std::size_t>(total, MAX_PALETTE));
  try {
    out.width = picture.width;
    out.height = picture.height;
    out.depth = palette_depth(count);
    out.stride = (picture.width + 15) / 16 * 16;
    out.indices.assign(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height),
                       0);
    if (total < 2) return {};  // one colour: every index is 0
    const SearchPalette palette = make_search_palette(colormap.samples, count, picture.max_value);
    if (options.linear_search) {
      LinearSearch search{palette};
      reduce_with(picture, dither, palette, search, out, options);
    } else {
      NearestColourFinder search(palette);
      reduce_with(picture, dither, palette, search, out, options);
    }
  } catch (const std::bad_alloc&) {
    out = IndexedImage{};
    return {ReduceStatus::out_of_memory};
  } catch (const std::length_error&) {
    out = IndexedImage{};
    return {ReduceStatus::out_of_memory};
  }
  return {};
}

ReduceResult reduce_picture(std::FILE* stream, bool dither, PpmPicture& colormap, IndexedImage& out,
                            const ReduceOptions& options) {
  out = IndexedImage{};
  PpmPicture picture;
  const PpmStatus read = read_ppm(stream, picture, options.limits);
  if (read != PpmStatus::ok) return {ReduceStatus::unreadable, read};
  return reduce_loaded_picture(picture, dither, colormap, out, options);
}

const char* reduce_result_message(const ReduceResult& result) {
  switch (result.status) {
    case ReduceStatus::ok: return "";
    case ReduceStatus::unreadable: return ppm_status_message(result.ppm);
    case ReduceStatus::empty_picture: return "empty picture - width and height must be at least 1\n";
    case ReduceStatus::empty_colormap: return "null colormap??\n";
    case ReduceStatus::colormap_unscalable:
      return "colormap maximum value is 0 - cannot rescale it to the picture\n";
    case ReduceStatus::out_of_memory: return "out of memory!\n";
  }
  return "out of memory!\n";
}
