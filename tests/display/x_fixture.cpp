/*
 * Starts a 320 x 240 Xvfb, connects to it and makes the window and graphics context the tests draw
 * with. Errors caught by XErrorTrap go into one list for the whole process, which each new trap
 * empties, so traps cannot be nested. Colormap cells are compared in Lab after their 16-bit
 * channels are cut to 8 bits.
 */
#include <X11/Xutil.h>

#include <stdexcept>

#include "palette/lab_colour.h"
#include "tests/display/x_fixture.h"

namespace {

std::vector<int> trapped_errors;

int record_error(Display*, XErrorEvent* event) {
  trapped_errors.push_back(event->error_code);
  return 0;
}

XvfbOptions screen_options(int depth, std::size_t memory_limit,
                           const std::vector<std::string>& extra) {
  XvfbOptions options;
  options.extra = extra;
  options.memory_limit = memory_limit;
  options.width = 320;
  options.height = 240;
  options.depth = depth;
  return options;
}

}  // namespace

XTestScreen::XTestScreen(int depth, std::size_t memory_limit, const std::vector<std::string>& extra)
    : server(screen_options(depth, memory_limit, extra)) {
  display = server.open();
  const int screen = DefaultScreen(display);
  window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 64, 64, 0,
                               BlackPixel(display, screen), WhitePixel(display, screen));
  gc = XCreateGC(display, window, 0, nullptr);
  colormap = DefaultColormap(display, screen);
  XSync(display, False);
}

XTestScreen::~XTestScreen() {
  if (!display) return;
  XFreeGC(display, gc);
  XCloseDisplay(display);
}

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
  // Errors of earlier requests still go to the old handler: the sync brings them in before the
  // list is emptied and the handler changed.
  XSync(display_, False);
  trapped_errors.clear();
  previous_ = XSetErrorHandler(record_error);
}

XErrorTrap::~XErrorTrap() {
  // Requests sent under the trap may still fail, so their errors are collected before the old
  // handler returns.
  XSync(display_, False);
  XSetErrorHandler(previous_);
}

std::vector<int> XErrorTrap::errors() {
  XSync(display_, False);
  return trapped_errors;
}

std::vector<unsigned long> nearest_cells(Display* display, Colormap colormap,
                                         const std::uint8_t rgb[3]) {
  const int entries = DefaultVisual(display, DefaultScreen(display))->map_entries;
  std::vector<XColor> map(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i)
    map[static_cast<std::size_t>(i)].pixel = static_cast<unsigned long>(i);
  XQueryColors(display, colormap, map.data(), entries);
  const LabColour want = lab_from_srgb(rgb[0], rgb[1], rgb[2]);
  std::vector<unsigned long> nearest;
  float best = 0;
  for (const XColor& c : map) {
    const float d =
        lab_distance_squared(want, lab_from_srgb(static_cast<std::uint8_t>(c.red >> 8),
                                                 static_cast<std::uint8_t>(c.green >> 8),
                                                 static_cast<std::uint8_t>(c.blue >> 8)));
    // A closer cell drops those found so far and an equal one joins them: distances 5, 2, 2 leave
    // the last two.
    if (nearest.empty() || d < best) {
      nearest = {c.pixel};
      best = d;
    } else if (d == best) {
      nearest.push_back(c.pixel);
    }
  }
  return nearest;
}
