#include <X11/Xutil.h>

#include <stdexcept>

#include "tests/display/x_fixture.h"

namespace {

std::vector<int> trapped_errors;

int record_error(Display*, XErrorEvent* event) {
  trapped_errors.push_back(event->error_code);
  return 0;
}

XvfbOptions screen_options(int depth, std::size_t memory_limit) {
  XvfbOptions options;
  options.memory_limit = memory_limit;
  options.width = 320;
  options.height = 240;
  options.depth = depth;
  return options;
}

}  // namespace

XTestScreen::XTestScreen(int depth, std::size_t memory_limit)
    : server(screen_options(depth, memory_limit)) {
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
  XSync(display_, False);
  trapped_errors.clear();
  previous_ = XSetErrorHandler(record_error);
}

XErrorTrap::~XErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
}

std::vector<int> XErrorTrap::errors() {
  XSync(display_, False);
  return trapped_errors;
}
