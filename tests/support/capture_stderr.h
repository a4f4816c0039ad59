#pragma once
// What a piece of code in the test's own process prints on standard error, read through a pipe.

#include <functional>
#include <string>

// Runs `run` with descriptor 2 on a pipe and returns every byte written to it meanwhile.
std::string capture_stderr(const std::function<void()>& run);
