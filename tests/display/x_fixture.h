#pragma once
// A real Xvfb, a connection of the test's own and an unmapped window on it, plus the pixel
// read-back and colormap probes the display tests share.

#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "xvfb_server.h"

struct XTestScreen {
  explicit XTestScreen(int depth);
  ~XTestScreen();
  XTestScreen(const XTestScreen&) = delete;
  XTestScreen& operator=(const XTestScreen&) = delete;

  XvfbServer server;
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Colormap colormap = 0;
};

// Every pixel of a drawable's top-left width x height area, row by row.
std::vector<unsigned long> read_pixels(Display* display, Drawable drawable, int width, int height);

// How many read-write cells the colormap can still give (allocated one by one, then freed).
int free_color_cells(Display* display, Colormap colormap);

// Takes every remaining cell of colormap on display (kept until the connection closes or they
// are freed) and returns them.
std::vector<unsigned long> fill_colormap(Display* display, Colormap colormap);

// Records X errors instead of ending the process, for the lifetime of the object.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  // Syncs, then returns the error codes seen so far.
  std::vector<int> errors();

 private:
  Display* display_;
  XErrorHandler previous_;
};
