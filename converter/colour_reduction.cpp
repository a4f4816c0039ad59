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

// Nearest-colour search through either path; both give the same indices.
class ColourSearch {
 public:
  ColourSearch(const SearchPalette& palette, bool linear)
      : palette_(palette), linear_(linear), finder_(palette) {}
  int find(int r, int g, int b) {
    return linear_ ? nearest_colour_linear(palette_, r, g, b) : finder_.find(r, g, b);
  }

 private:
  const SearchPalette& palette_;
  bool linear_;
  NearestColourFinder finder_;
};

void reduce_plain(const PpmPicture& picture, ColourSearch& search, IndexedImage& out) {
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

void fill_start_errors(std::array<ErrorRow, 3>& current, const ReduceOptions& options) {
  const std::size_t entries = current[0].size();
  if (!options.start_errors.empty()) {
    for (std::size_t k = 0; k < entries; ++k) {
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t i = 3 * k + c;
        current[c][k] = i < options.start_errors.size() ? options.start_errors[i] : 0;
      }
    }
    return;
  }
  const unsigned seed = options.seed ? *options.seed
                                     : static_cast<unsigned>(std::time(nullptr)) ^
                                           static_cast<unsigned>(getpid());
  std::srand(seed);
  for (std::size_t k = 0; k < entries; ++k) {
    for (std::size_t c = 0; c < 3; ++c) current[c][k] = std::rand() % 2048 - 1024;
  }
}

void reduce_dithered(const PpmPicture& picture, const SearchPalette& palette, ColourSearch& search,
                     IndexedImage& out, const ReduceOptions& options) {
  const std::size_t entries = static_cast<std::size_t>(picture.width) + 2;
  std::array<ErrorRow, 3> current{ErrorRow(entries), ErrorRow(entries), ErrorRow(entries)};
  std::array<ErrorRow, 3> next{ErrorRow(entries), ErrorRow(entries), ErrorRow(entries)};
  fill_start_errors(current, options);
  const std::int64_t max = palette.max_value;
  const std::int32_t* channel[3] = {palette.red.data(), palette.green.data(), palette.blue.data()};
  bool left_to_right = true;
  for (int y = 0; y < picture.height; ++y) {
    for (auto& row : next) std::fill(row.begin(), row.end(), 0);
    const std::uint16_t* in = picture.samples.data() + static_cast<std::size_t>(y) * picture.width * 3;
    std::uint8_t* row = out.indices.data() + static_cast<std::size_t>(y) * out.stride;
    for (int step = 0; step < picture.width; ++step) {
      const int x = left_to_right ? step : picture.width - 1 - step;
      const std::size_t here = static_cast<std::size_t>(x) + 1;
      const std::size_t ahead = left_to_right ? here + 1 : here - 1;
      const std::size_t behind = left_to_right ? here - 1 : here + 1;
      std::int64_t work[3];
      for (int c = 0; c < 3; ++c) {
        const std::int64_t v = in[3 * x + c] + current[c][here] / 1024;
        work[c] = std::clamp<std::int64_t>(v, 0, max);
      }
      const int index = search.find(static_cast<int>(work[0]), static_cast<int>(work[1]),
                                    static_cast<int>(work[2]));
      row[x] = static_cast<std::uint8_t>(index);
      for (int c = 0; c < 3; ++c) {
        const std::int64_t e = work[c] - channel[c][index];
        current[c][ahead] += e * 448;
        next[c][behind] += e * 192;
        next[c][here] += e * 320;
        next[c][ahead] += e * 64;
      }
    }
    std::swap(current, next);
    left_to_right = !left_to_right;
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
    ColourSearch search(palette, options.linear_search);
    if (dither) {
      reduce_dithered(picture, palette, search, out, options);
    } else {
      reduce_plain(picture, search, out);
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
