#pragma once
// How many threads work that splits by rows is given by default: one per processor, up to eight,
// once a picture is large enough to repay starting them.

#include <algorithm>
#include <cstddef>
#include <thread>

inline int threads_for_pixels(std::size_t pixels) {
  constexpr int MAX_THREADS = 8;
  constexpr std::size_t MIN_PIXELS = std::size_t{1} << 16;
  if (pixels < MIN_PIXELS) return 1;
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, MAX_THREADS);
}
