#pragma once
// Rendering icon images into pixmaps.

#include <X11/Xlib.h>

#include <cstdint>

#include "icons/icon_record.h"

// The X colours allocated for one chunky image, kept so that they can be given back.
struct ImageColors {
  unsigned long* pixels;  // or none; owned by the record (malloc)
  std::int32_t num_pixels;
  Colormap colormap;
};

// Renders image into a new pixmap for window (width/height <= 0: the image's own size) on the
// background pixel. Fetches the icon palette from the window manager once. Returns 0 for none.
Pixmap render_icon_image(Window window, unsigned long background, const IconImage* image, int width,
                         int height, ImageColors* colors);
Pixmap image_to_pixmap(Display* display, Window window, GC gc, unsigned long background,
                       const std::uint64_t* palette, int palette_mask, const IconImage* image,
                       int width, int height, ImageColors* colors);
// Frees the recorded colours and the array; pixels becomes none.
void free_image_colors(Display* display, ImageColors* colors);
