#pragma once
// The search's cells, built on other threads while one thread dithers. That thread waits for every
// search it makes; a cell it finds ready spares it the building the first time a colour falls
// there, and the diffused errors carry dithered colours into most cells of the cube. A cell gives
// the same answers whoever builds it, so the picture's indices do not change.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "reduction/search/nearest_colour.h"

class CellsAhead {
 public:
  // No picture falls into more cells than it has pixels: a small one has no more built for it.
  CellsAhead(NearestColourFinder& finder, int threads, std::size_t pixels)
      : finder_(finder), last_cell_(pixels < CELLS ? static_cast<int>(pixels) : CELLS) {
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
  // Cells whose candidates spread over many blocks (a map whose colours lie along a line) are
  // left to be built when needed once the further blocks would take more than a MiB.
  static constexpr std::size_t MAX_FURTHER_BLOCKS = (std::size_t{1} << 20) / sizeof(CandidateBlock);
  static constexpr int CELLS =
      NearestColourFinder::CELLS * NearestColourFinder::CELLS * NearestColourFinder::CELLS;
  static constexpr int CHUNK = 64;

  // Stops on running out of memory too: the dithering thread then builds what it needs, or meets
  // the fault itself.
  void work() {
    try {
      while (!stop_.load(std::memory_order_relaxed) &&
             finder_.further_blocks() < MAX_FURTHER_BLOCKS) {
        const int first = next_cell_.fetch_add(CHUNK, std::memory_order_relaxed);
        if (first >= last_cell_) return;
        for (int cell = first; cell < std::min(first + CHUNK, last_cell_); ++cell) {
          if (finder_.answer(cell) == 0) finder_.build_cell(cell);
        }
      }
    } catch (const std::bad_alloc&) {
    }
  }

  NearestColourFinder& finder_;
  const int last_cell_;  // cells from 0 to last_cell_ - 1 are built
  std::atomic<int> next_cell_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};
