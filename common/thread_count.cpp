/*
 * Counts the processors in the process's affinity mask, falling back on the standard library's
 * figure, and derives from that how many threads a picture gets.
 */
#include "common/thread_count.h"

#if defined(__linux__)
#include <sched.h>
#elif defined(__FreeBSD__)
#include <sys/cpuset.h>
#include <sys/param.h>
#endif

#include <algorithm>
#include <cerrno>
#include <thread>

int processors_available() {
#if defined(__linux__)
  // The fixed set holds 1024 processors; a larger system needs a larger set, tried in turn.
  for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    // EINVAL means the set is smaller than the kernel's own mask, the one failure worth a larger
    // try. It is read before CPU_FREE, which might change errno.
    const bool too_small = got != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (count > 0) return count;
    if (!too_small) break;
  }
#elif defined(__FreeBSD__)
  cpuset_t set;
  CPU_ZERO(&set);
  if (cpuset_getaffinity(CPU_LEVEL_WHICH, CPU_WHICH_PID, -1, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  // hardware_concurrency may return 0 when it cannot tell.
  return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

int threads_for_pixels(std::size_t pixels) {
  constexpr int MAX_THREADS = 8;
  constexpr std::size_t MIN_PIXELS = std::size_t{1} << 16;
  // A 256x256 picture has 65536 pixels and just reaches the limit.
  if (pixels < MIN_PIXELS) return 1;
  return std::min(processors_available(), MAX_THREADS);
}
