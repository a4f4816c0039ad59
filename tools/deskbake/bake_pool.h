#pragma once
// A pool of threads for work that splits into independent jobs: each job index runs once, on
// whichever thread takes it next, and writes only its own result, so what the jobs make does
// not depend on the number of threads.

#include <cstddef>
#include <functional>

// The threads a run uses unless told otherwise: one per processor of the process's CPU set.
int bake_pool_default_threads();

// Runs job(0) ... job(count - 1) on up to `threads` threads, the calling one among them, and
// returns when all have ended. Threads the system refuses to start leave their share to the
// others. A job that throws ends the run (the jobs not yet started are not run) and its
// exception is thrown again here, once every thread has ended.
void bake_pool_run(std::size_t count, int threads, const std::function<void(std::size_t)>& job);
