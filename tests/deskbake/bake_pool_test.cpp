// The pool of threads the icons are baked on: every job once, at any thread count, and a job's
// exception back on the caller's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/deskbake/bake_pool.h"

namespace {

TEST(BakePool, RunsEveryJobOnce) {
  for (const int threads : {1, 3, 64}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{200}}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " jobs");
      std::vector<std::atomic<int>> runs(count);
      std::atomic<int> at_once{0}, most_at_once{0};
      bake_pool_run(count, threads, [&](std::size_t k) {
        const int now = ++at_once;
        for (int seen = most_at_once;
             now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::yield();
        ++runs[k];
        --at_once;
      });
      for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k], 1) << k;
      EXPECT_LE(most_at_once, threads);
    }
  }
}

TEST(BakePool, AJobsExceptionReachesTheCaller) {
  // On one thread the jobs run in order, so the ones after the failure are seen to be given up.
  std::atomic<int> ran{0};
  EXPECT_THROW(bake_pool_run(1000, 1,
                             [&](std::size_t k) {
                               ++ran;
                               if (k == 5) throw std::runtime_error("job 5");
                             }),
               std::runtime_error);
  EXPECT_EQ(ran, 6);
  // On several, the failure reaches the caller whichever thread it happened on.
  for (const std::size_t failing : {std::size_t{0}, std::size_t{500}, std::size_t{999}}) {
    EXPECT_THROW(bake_pool_run(1000, 4,
                               [&](std::size_t k) {
                                 if (k == failing) throw std::runtime_error("one job");
                               }),
                 std::runtime_error);
  }
}

}  // namespace
