#pragma once
// image_to_pixmap with a chosen way of storing the pixels, so that both ways can be compared.
// With a target, its attributes are used instead of asking for window's. With deferred, the pixmap
// is created and drawn without waiting for the server: deferred records what a later sync needs
// to tell whether the server refused it.

#include "support/display/icon_render.h"
#include "support/display/image_pixels.h"

struct DeferredPixmap {
  Pixmap pixmap;                // 0 when the rendering failed before asking for a pixmap
  unsigned long create_serial;  // the CreatePixmap request
  unsigned long last_serial;    // the last request that draws on it
  bool refused;                 // set by whoever watches the errors of those requests
};

Pixmap image_to_pixmap_mode(Display* display, Window window, GC gc, unsigned long background,
                            const std::uint64_t* palette, int palette_mask, const IconImage* image,
                            int width, int height, ImageColors* colors, PixelStoreMode mode,
                            const RenderTarget* target = nullptr,
                            DeferredPixmap* deferred = nullptr);
