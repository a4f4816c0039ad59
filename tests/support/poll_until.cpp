/*
 * ready() is asked before the clock is read, so even a zero timeout gives it one try.
 */
#include <thread>

#include "tests/support/poll_until.h"

bool poll_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
