#pragma once
// One palette for the whole desktop on a display whose colours are cells of a changeable
// colormap (PseudoColor, GrayScale).

#include <X11/Xlib.h>

// Before the first icon is drawn: reads the icon of every configuration line of config, reduces
// the colours of all their colour images together (in CIE Lab) to as many colours as half of the
// colormap's free cells, and allocates those as the colormap's plan (display_colours.h), so that
// the icons share a few cells and the colormap keeps room for the applications started from the
// desktop. The icons read stay kept for their lines (line_icon.h). Does nothing on other visuals,
// or when nothing is to be planned.
void plan_desktop_palette(Display* display, const XWindowAttributes& window, const char* config);
// Once every line has its icon: the kept icons no line took are dropped, and the planned colours
// no icon uses are given back.
void settle_desktop_palette(Display* display, const XWindowAttributes& window);
