#pragma once
// Rows in order, one after the other, as error diffusion needs them: each row takes the errors the
// row before it left.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "reduction/colour_reduction.h"
#include "reduction/search/error_row.h"
#include "reduction/search/path_kernels.h"

// Entries 0 to `entries` - 1, all zero (with a vector's room past the last).
inline void size_error_row(ErrorRow& row, std::size_t entries) {
  row.assign(ERROR_ENTRY * (entries + 1), 0);
}

// The start errors, red, green and blue of each entry in turn.
inline void fill_start_errors(ErrorRow& current, std::size_t entries,
                              const ReduceOptions& options) {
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

// Reduces the rows one by one into `out` (sized already, indices reserved), with error
// diffusion: serpentine scan, start errors from the options. The index rows and the error rows
// grow only as rows arrive.
template <typename Rows>
PpmStatus reduce_dithered_rows(Rows& rows, const SearchPalette& palette,
                               NearestColourFinder* finder, const RowKernels& kernels,
                               IndexedImage& out, const ReduceOptions& options) {
  const int width = out.width;
  const std::size_t stride = static_cast<std::size_t>(out.stride);
  ErrorRow current, next;
  for (int y = 0; y < out.height; ++y) {
    const std::uint16_t* in = nullptr;
    if (const PpmStatus s = rows.next(in); s != PpmStatus::ok) return s;
    out.indices.resize((static_cast<std::size_t>(y) + 1) * stride, 0);
    std::uint8_t* row = out.indices.data() + static_cast<std::size_t>(y) * stride;
    if (y == 0) {
      const std::size_t entries = static_cast<std::size_t>(width) + 2;
      size_error_row(current, entries);
      size_error_row(next, entries);
      fill_start_errors(current, entries, options);
    }
    kernels.dither(y % 2 == 0 ? 1 : -1, in, width, palette.max_value, palette, finder, row,
                   current.data(), next.data());
    std::swap(current, next);
  }
  return PpmStatus::ok;
}
