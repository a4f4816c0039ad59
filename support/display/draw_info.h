#pragma once
// Pens and font set shared by the window manager and its modules, read from (or published to)
// the "ORVEX_DRAWINFO" window property, with built-in defaults.

#include <X11/Xlib.h>

#include <cstdint>

inline constexpr int BACKGROUND_PEN = 7;
inline constexpr int DEFAULT_PEN_COUNT = 12;

struct DrawInfo {
  std::uint16_t version;
  std::uint16_t num_pens;
  unsigned long* pens;  // num_pens pixel values, owned by the record (malloc), or none
  XFontSet font_set;    // or none
  int font_ascent;
  int font_descent;
  int font_max_width;
  Atom font_atom;  // 0: not set
};

// Completes info (version, pens, font set) from window's property (publish 0) or publishes it
// (publish non-zero). Ends the process with status 1 on the failures it reports.
void init_draw_info(DrawInfo* info, Display* display, Window window, Colormap colormap,
                    int publish);
// Releases pens and font set. Colours are freed only for pens this client allocated: pens read
// from the property belong to the client that published it, and only their array is released.
void free_draw_info(DrawInfo* info, Display* display, Colormap colormap);
