/*
 * Keeps one lazily opened connection in a static pointer for all callers.
 */
#include "support/display/display_connection.h"

namespace {
Display* cached_display = nullptr;
}

Display* get_display() {
  if (!cached_display) cached_display = XOpenDisplay(nullptr);
  return cached_display;
}
