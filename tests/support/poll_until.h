#pragma once
// The tests' one way to wait for something another process does: look again every few
// milliseconds until it holds or the timeout passes. Not a wait for time: the condition decides.

#include <chrono>
#include <functional>

// True as soon as ready() is; false when it still is not once the timeout has passed.
bool poll_until(const std::function<bool()>& ready,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
