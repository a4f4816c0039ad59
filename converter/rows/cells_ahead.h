#pragma once
// The search's cells, built on other threads ahead of the one thread that dithers: first those of
// the picture's own colours, then every other (the diffused errors carry most dithered colours
// into cells of their own). The dithering thread waits for every search it makes; a cell it finds
// ready spares it the building the first time a colour falls there. A cell gives the same answers
// whoever builds it, so the picture's indices do not change.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "nearest_colour.h"
#include "ppm_reader.h"

// Rows is a source any thread may read at any row (rows(y, count, scratch, samples)).
template <typename Rows>
class CellsAhead {
 public:
  CellsAhead(const Rows& rows, int height, int width, NearestColourFinder& finder, int threads)
      : rows_(rows), height_(height), width_(width), finder_(finder) {
    try {
      for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // As many as the system would start: the dithering thread builds the rest itself.
    }
  }
  CellsAhead(const CellsAhead&) = delete;
  CellsAhead& operator=(const CellsAhead&) = delete;
  ~CellsAhead() {
    stop_.store(true, std::memory_order_relaxed);
    for (auto& w : workers_) w.join();
  }

 private:
  // Row by row from the top, where the dithering starts (a colour in the cell of the pixel before
  // is passed over), then the cells in turn. Stops at a row that cannot be read or on running out
  // of memory: the dithering thread then meets the same fault itself, or builds the cells it needs.
  void work() {
    try {
      typename Rows::Scratch scratch = rows_.scratch(1);
      const int max = finder_.palette().max_value;
      const std::uint32_t* grey = finder_.grey_nearest();
      int last = -1;
      while (!stop_.load(std::memory_order_relaxed)) {
        const int y = next_row_.fetch_add(1, std::memory_order_relaxed);
        if (y >= height_) break;
        const std::uint16_t* s = nullptr;
        if (rows_.rows(y, 1, scratch, s) != PpmStatus::ok) return;
        for (int x = 0; x < width_; ++x, s += 3) {
          const int r = std::min<int>(s[0], max), g = std::min<int>(s[1], max),
                    b = std::min<int>(s[2], max);
          if (grey != nullptr && r == g && g == b) continue;
          const int cell = finder_.cell_of(r, g, b);
          if (cell != last && finder_.answer(cell) == 0) finder_.build_cell(cell);
          last = cell;
        }
      }
      constexpr int CELLS =
          NearestColourFinder::CELLS * NearestColourFinder::CELLS * NearestColourFinder::CELLS;
      while (!stop_.load(std::memory_order_relaxed)) {
        const int first = next_cell_.fetch_add(64, std::memory_order_relaxed);
        if (first >= CELLS) return;
        for (int cell = first; cell < first + 64; ++cell) {
          if (finder_.answer(cell) == 0) finder_.build_cell(cell);
        }
      }
    } catch (const std::bad_alloc&) {
    }
  }

  const Rows& rows_;
  const int height_, width_;
  NearestColourFinder& finder_;
  std::atomic<int> next_row_{0}, next_cell_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};
