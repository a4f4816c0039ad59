#pragma once
// A ring of row buffers that one thread fills while worker threads reduce the rows in it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "reduction/colour_reduction.h"
#include "reduction/search/path_kernels.h"

// Rows without dithering shared out among worker threads. The caller reads bands of rows into a
// ring of buffers while the workers take rows one at a time from a common counter, waiting only
// for their own row to be read; a band's buffer is refilled once all its rows are done. No thread
// waits for all the others, so one that the system holds back delays only its own row. Each
// pixel depends on itself alone, so the result does not depend on the number of threads.
class ThreadedRows {
 public:
  static constexpr int RING = 4;

  ThreadedRows(int height, int band_rows, std::size_t row_samples, const RowKernels& kernels,
               const SearchPalette& palette, NearestColourFinder* finder, IndexedImage& out)
      : height_(height),
        band_rows_(band_rows),
        row_samples_(row_samples),
        kernels_(kernels),
        palette_(palette),
        finder_(finder),
        width_(out.width),
        stride_(static_cast<std::size_t>(out.stride)),
        indices_(out.indices.data()) {
    for (auto& band : ring_) band.resize(static_cast<std::size_t>(band_rows) * row_samples);
  }
  ThreadedRows(const ThreadedRows&) = delete;
  ThreadedRows& operator=(const ThreadedRows&) = delete;
  ~ThreadedRows() { finish(ready_.load()); }

  // The number of workers that started: as many as asked, or as many as the system would start.
  int start(int threads) {
    try {
      for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
    return static_cast<int>(workers_.size());
  }

  // The buffer for band b, once every row of band b - RING is done.
  std::uint16_t* band_buffer(int b) {
    if (b >= RING) {
      const int previous = b - RING;
      const int rows = std::min(band_rows_, height_ - previous * band_rows_);
      wait_for(done_[previous % RING], [rows](int done) { return done >= rows; });
      done_[previous % RING].store(0, std::memory_order_relaxed);
    }
    return ring_[b % RING].data();
  }
  bool failed() const { return failed_.load(); }
  // Rows 0 to `rows` - 1 are read.
  void publish(int rows) {
    ready_.store(rows, std::memory_order_release);
    ready_.notify_all();
  }
  // No rows beyond `rows` will come; waits for the workers. False when one ran out of memory.
  bool finish(int rows) {
    limit_.store(rows, std::memory_order_release);
    publish(INT32_MAX);  // wakes every waiting worker to see the limit
    for (auto& w : workers_) w.join();
    workers_.clear();
    return !failed_.load();
  }

 private:
  // Spins briefly, then sleeps until the value changes from what was seen.
  template <typename Ready>
  static void wait_for(std::atomic<int>& value, Ready ready) {
    for (int spins = 0;; ++spins) {
      const int seen = value.load(std::memory_order_acquire);
      if (ready(seen)) return;
      if (spins < 64) {
        __builtin_ia32_pause();
      } else {
        value.wait(seen, std::memory_order_acquire);
      }
    }
  }

  void work() {
    try {
      for (;;) {
        const int y = next_row_.fetch_add(1, std::memory_order_relaxed);
        if (y >= height_) return;
        bool give_up = false;
        wait_for(ready_, [&](int ready) {
          give_up = y >= limit_.load(std::memory_order_acquire);
          return give_up || ready > y;
        });
        if (give_up) return;
        const int band = y / band_rows_;
        const std::uint16_t* in = ring_[band % RING].data() +
                                  static_cast<std::size_t>(y - band * band_rows_) * row_samples_;
        kernels_.plain(in, width_, static_cast<std::uint16_t>(palette_.max_value), palette_,
                       finder_, indices_ + static_cast<std::size_t>(y) * stride_);
        const int rows = std::min(band_rows_, height_ - band * band_rows_);
        if (done_[band % RING].fetch_add(1, std::memory_order_release) + 1 == rows) {
          done_[band % RING].notify_one();
        }
      }
    } catch (const std::bad_alloc&) {
      failed_.store(true);
      limit_.store(0, std::memory_order_release);
      // The reader may be waiting for a band this row belongs to: let it go on to the end.
      for (auto& done : done_) {
        done.fetch_add(1 << 24, std::memory_order_release);
        done.notify_one();
      }
    }
  }

  const int height_, band_rows_;
  const std::size_t row_samples_;
  const RowKernels& kernels_;
  const SearchPalette& palette_;
  NearestColourFinder* finder_;
  const int width_;
  const std::size_t stride_;
  std::uint8_t* indices_;
  std::vector<std::uint16_t> ring_[RING];
  std::atomic<int> done_[RING] = {};
  std::atomic<int> next_row_{0}, ready_{0};
  std::atomic<int> limit_{INT32_MAX};
  std::atomic<bool> failed_{false};
  std::vector<std::thread> workers_;
};
