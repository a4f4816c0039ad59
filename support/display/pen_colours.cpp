#include <cstdio>

#include "support/display/display_fatal.h"
#include "support/display/pen_colours.h"

const char* const DEFAULT_PENS[DEFAULT_PEN_COUNT] = {
    "#000000", "#ffffff", "#000000", "#ffffff", "#000000", "#6688bb",
    "#000000", "#aaaaaa", "#ffffff", "#000000", "#ffffff", "#000000",
};

Status alloc_color(Display* display, Colormap colormap, const char* name, XColor* screen,
                   XColor* exact) {
  if (!display || !name || !screen) return 0;
  XColor exact_local;
  if (!exact) exact = &exact_local;
  if (XAllocNamedColor(display, colormap, name, screen, exact)) return 1;
  // Retry from the values the name stands for, looked up by the server or parsed here.
  if (!XLookupColor(display, colormap, name, exact, screen) &&
      !XParseColor(display, colormap, name, screen)) {
    return 0;
  }
  screen->pixel = 0;
  screen->flags = DoRed | DoGreen | DoBlue;
  return XAllocColor(display, colormap, screen);
}

unsigned long alloc_default_pen(Display* display, int index, Colormap colormap) {
  if (index < 0 || index >= DEFAULT_PEN_COUNT) {
    // No colour name to allocate: report the index in place of one.
    char text[16];
    std::snprintf(text, sizeof text, "%d", index);
    display_fatal_colour(text);
  }
  const char* name = DEFAULT_PENS[index];
  XColor screen{};
  XColor exact{};
  if (!alloc_color(display, colormap, name, &screen, &exact)) display_fatal_colour(name);
  return screen.pixel;
}
