#pragma once
// The deleters for std::unique_ptr over C library resources, shared by the whole tree. They need
// the C library alone: the icon loader and the converter include them without X11's headers,
// which not every system keeps on the compiler's default path. Xlib's own deleter lives with the
// display code (support/display/x_free_deleter.h).

#include <cstdio>
#include <cstdlib>

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// For a stream that may be the standard input, which stays open.
struct StreamCloser {
  void operator()(std::FILE* f) const {
    if (f != stdin) std::fclose(f);
  }
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
