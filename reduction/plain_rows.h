#pragma once
// Rows without dithering: each pixel depends on itself alone, so large pictures are shared out
// among threads, and the result does not depend on their number.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "reduction/colour_reduction.h"
#include "reduction/search/path_kernels.h"
#include "reduction/thread_ring.h"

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
// The index rows grow only as rows arrive.
template <typename Rows>
PpmStatus reduce_rows_in_order(Rows& rows, const SearchPalette* palette,
                               NearestColourFinder* finder, const RowKernels& kernels,
                               IndexedImage& out) {
  const std::size_t stride = static_cast<std::size_t>(out.stride);
  for (int y = 0; y < out.height; ++y) {
    const std::uint16_t* in = nullptr;
    if (const PpmStatus s = rows.next(in); s != PpmStatus::ok) return s;
    out.indices.resize((static_cast<std::size_t>(y) + 1) * stride, 0);
    if (palette == nullptr) continue;
    kernels.plain(in, out.width, static_cast<std::uint16_t>(palette->max_value), *palette, finder,
                  out.indices.data() + static_cast<std::size_t>(y) * stride);
  }
  return PpmStatus::ok;
}
