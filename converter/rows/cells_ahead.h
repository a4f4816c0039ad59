#pragma once
// The search's cells, built on other threads while one thread dithers. That thread waits for every
// search it makes; a cell it finds ready spares it the building the first time a colour falls
// there, and the diffused errors carry dithered colours into most cells of the cube. A cell gives
// the same answers whoever builds it, so the picture's indices do not change.

#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "nearest_colour.h"

class CellsAhead {
 public:
  CellsAhead(NearestColourFinder& finder, int threads) : finder_(finder) {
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
        if (first >= CELLS) return;
        for (int cell = first; cell < first + CHUNK; ++cell) {
          if (finder_.answer(cell) == 0) finder_.build_cell(cell);
        }
      }
    } catch (const std::bad_alloc&) {
    }
  }

  NearestColourFinder& finder_;
  std::atomic<int> next_cell_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};
