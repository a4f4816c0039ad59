#pragma once
// How many threads work that splits by rows is given by default: one per processor this process
// may run on, up to eight, once a picture is large enough to repay starting them.

#include <cstddef>

// The processors in this process's CPU set (its affinity mask, as taskset or a container leaves
// it); every processor where the system cannot tell. At least 1.
int processors_available();

int threads_for_pixels(std::size_t pixels);
