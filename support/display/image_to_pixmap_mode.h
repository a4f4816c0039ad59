#pragma once
// image_to_pixmap with a chosen way of storing the pixels, so that both ways can be compared.
// With a target, its attributes are used instead of asking for window's. With deferred, the pixmap
// is created and drawn without waiting for the server: deferred records what a later sync needs
// to tell whether the server refused it.

#include <memory>

#include "common/raii_deleters.h"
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

// The X image's buffer belongs to the prepared image; the X library must not free it.
struct XImageDeleter {
  void operator()(XImage* ximage) const;
};

// An image's pixels stored for its pixmap, before any request of the pixmap is sent (a palette
// display's colours are taken by then): an icon's two images are both prepared before either is
// sent, so that the server gets the icon's requests together.
struct PreparedImage {
  std::unique_ptr<unsigned char, FreeDeleter> buffer;
  std::unique_ptr<XImage, XImageDeleter> ximage;
  int pixmap_width = 0;
  int pixmap_height = 0;
  bool chunky = false;
};

// Whether image can be drawn at all: pixels, a size, and for a planar image a palette.
bool image_drawable(const IconImage* image, const std::uint64_t* palette, int palette_mask);
// The first half of image_to_pixmap_mode for target (which has a visual): false when the
// rendering fails, with image's colours given back.
bool image_prepare(Display* display, const RenderTarget& target, unsigned long background,
                   const std::uint64_t* palette, int palette_mask, const IconImage* image,
                   int width, int height, ImageColors* colors, PixelStoreMode mode,
                   PreparedImage* prepared);
// The second half: the pixmap made and drawn, as image_to_pixmap_mode does with deferred.
Pixmap image_send(Display* display, const RenderTarget& target, GC gc, unsigned long background,
                  const IconImage* image, PreparedImage& prepared, ImageColors* colors,
                  DeferredPixmap* deferred);
