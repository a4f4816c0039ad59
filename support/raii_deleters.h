#pragma once
// The deleters for std::unique_ptr over C library and Xlib resources, shared by the whole tree.
// Only a deleter that is used brings in its library: XFreeDeleter needs Xlib's header, not
// libX11, unless it is called.

#include <X11/Xlib.h>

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

struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};
