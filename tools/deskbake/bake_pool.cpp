#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/thread_count.h"
#include "tools/deskbake/bake_pool.h"

int bake_pool_default_threads() { return processors_available(); }

void bake_pool_run(std::size_t count, int threads, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
      try {
        job(k);
      } catch (...) {
        // Out of memory, most likely: the jobs not started are given up, and the first
        // failure reaches the caller on its own thread.
        next = count;
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  const std::size_t helpers =
      std::min(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0 ? 1 : 0);
  std::vector<std::thread> started;
  started.reserve(helpers);
  for (std::size_t k = 0; k < helpers; ++k) {
    try {
      started.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads that did start, and this one, take every job
    }
  }
  work();
  for (std::thread& thread : started) thread.join();
  if (failure) std::rethrow_exception(failure);
}
