#pragma once
// The default pens and the colour allocation with its fallbacks.

#include <X11/Xlib.h>

#include "support/display/draw_info.h"

extern const char* const DEFAULT_PENS[DEFAULT_PEN_COUNT];

// Allocates a named or numeric colour; returns an X status (non-zero on success). Prints nothing.
Status alloc_color(Display* display, Colormap colormap, const char* name, XColor* screen,
                   XColor* exact);
// Pixel of default pen index (0..11) allocated in colormap; ends the process on failure.
unsigned long alloc_default_pen(Display* display, int index, Colormap colormap);
