#pragma once
// A real Xvfb, a connection of the test's own and an unmapped window on it, plus the pixel
// read-back and colormap probes the display tests share.

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/xvfb_server.h"

struct XTestScreen {
  // memory_limit: the server's data size limit in bytes (0: none), see XvfbOptions.
  // extra: further Xvfb arguments (a visual class with -cc, say).
  explicit XTestScreen(int depth, std::size_t memory_limit = 0,
                       const std::vector<std::string>& extra = {});
  ~XTestScreen();
  XTestScreen(const XTestScreen&) = delete;
  XTestScreen& operator=(const XTestScreen&) = delete;

  XvfbServer server;
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Colormap colormap = 0;
};

// The cells of colormap (every entry of the default visual's map) whose colour is nearest in CIE
// Lab to the 8-bit colour rgb: more than one on a tie.
std::vector<unsigned long> nearest_cells(Display* display, Colormap colormap,
                                         const std::uint8_t rgb[3]);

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
