#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "common/thread_count.h"
#include "formats/ppm/colour_map_lookup.h"
#include "reduction/cells_ahead.h"
#include "reduction/colour_reduction.h"
#include "reduction/dithered_rows.h"
#include "reduction/plain_rows.h"
#include "reduction/row_sources.h"
#include "reduction/search/nearest_colour.h"
#include "reduction/search/path_kernels.h"

namespace {

// Worker threads for rows without dithering: as asked, or the default for the picture's size;
// never more than the picture has rows.
int worker_count(int width, int height, const ReduceOptions& options) {
  const int threads =
      options.threads > 0
          ? options.threads
          : threads_for_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  return std::max(1, std::min(threads, height));
}

// Dithered rows go in order on this thread; for a large picture, the other threads build the
// search's cells meanwhile (maps small enough for the one-step search use none).
template <typename Rows>
PpmStatus dither_rows(Rows& rows, const SearchPalette& palette, NearestColourFinder* finder,
                      const RowKernels& kernels, IndexedImage& out, const ReduceOptions& options) {
  std::optional<CellsAhead> cells;
  if (finder != nullptr && finder->small_palette() == nullptr) {
    if (const int threads = worker_count(out.width, out.height, options); threads > 1) {
      cells.emplace(*finder, threads - 1,
                    static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    }
  }
  return reduce_dithered_rows(rows, palette, finder, kernels, out, options);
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
    if (palette != nullptr && dither) {
      return dither_rows(rows, *palette, finder, kernels, out, options);
    }
    return reduce_rows_in_order(rows, palette, finder, kernels, out);
  }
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
  const int count = static_cast<int>(std::min(total, COLOUR_MAP_KEPT_PIXELS));
  try {
    out.width = width;
    out.height = height;
    out.depth = palette_depth(count);
    out.stride = static_cast<int>(padded_row_pixels(width));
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

PlanarImage planar_image(const IndexedImage& image) {
  return {image.width, image.height, image.depth, image.stride, image.indices};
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
      return NULL_COLOUR_MAP_LINE;
    case ReduceStatus::colour_map_unscalable:
      return "colormap maximum value is 0 - cannot rescale it to the picture\n";
    case ReduceStatus::out_of_memory:
      return "out of memory!\n";
  }
  return "out of memory!\n";
}
