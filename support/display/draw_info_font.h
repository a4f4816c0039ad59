#pragma once
#include <X11/Xlib.h>

#include "support/display/draw_info.h"

// The font list used when the draw info names no font.
extern const char* const DEFAULT_FONT_SET;

// Creates info's font set from the font atom's name (or DEFAULT_FONT_SET, naming it in
// font_atom) and takes the metrics of its first font. Ends the process when no font opens.
void draw_info_open_font(DrawInfo* info, Display* display);
