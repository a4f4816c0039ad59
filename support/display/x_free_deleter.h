#pragma once
// The deleter for std::unique_ptr over what Xlib hands out to be released with XFree.

#include <X11/Xlib.h>

struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};
