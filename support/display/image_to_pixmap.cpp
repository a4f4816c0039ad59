#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>

#include "common/raii_deleters.h"
#include "formats/icon/icon_format.h"
#include "support/display/icon_render.h"
#include "support/display/image_colors.h"
#include "support/display/image_to_pixmap_mode.h"

namespace {

// One side of the pixmap: the size asked for (an icon's box, which a header may set as high as
// 32767) or the image's own, but never more than an icon image can be. A hostile header must not
// make the server create and fill a pixmap of gigabytes; the image itself is never cut further.
int pixmap_side(int asked, int own) {
  const int side = asked > 0 ? asked : own;
  return std::min(side, std::max(own, ICON_IMAGE_MAX_SIDE));
}

// The pixmap request is the one whose failure is expected (the server may lack the memory): its
// error is trapped for that request alone, every other error goes to the handler installed before.
struct PixmapTrap {
  unsigned long serial;
  bool refused;
  XErrorHandler previous;
};
PixmapTrap* active_trap = nullptr;

int trap_pixmap_error(Display* display, XErrorEvent* event) {
  if (active_trap && event->request_code == X_CreatePixmap &&
      event->serial >= active_trap->serial) {
    active_trap->refused = true;
    return 0;
  }
  if (active_trap && active_trap->previous) return active_trap->previous(display, event);
  return 0;
}

// A pixmap of width x height at depth on window, or 0 when the server refuses it.
Pixmap create_pixmap(Display* display, Window window, int width, int height, int depth) {
  PixmapTrap trap{NextRequest(display), false, nullptr};
  active_trap = &trap;
  trap.previous = XSetErrorHandler(trap_pixmap_error);
  const Pixmap pixmap = XCreatePixmap(display, window, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), static_cast<unsigned>(depth));
  XSync(display, False);
  XSetErrorHandler(trap.previous);
  active_trap = nullptr;
  return trap.refused ? 0 : pixmap;
}

int bitmap_pad_for(int depth) { return depth <= 8 ? 8 : depth <= 16 ? 16 : 32; }

}  // namespace

void XImageDeleter::operator()(XImage* ximage) const {
  ximage->data = nullptr;
  XDestroyImage(ximage);
}

void free_image_colors(Display* display, ImageColors* colors) {
  if (!colors || !colors->pixels) return;
  if (display && colors->num_pixels > 0) {
    // Shared colours lose one use each; pixels the shared set does not know are freed as given.
    const int foreign =
        shared_colours_give_back(display, colors->colormap, colors->pixels, colors->num_pixels);
    if (foreign > 0) XFreeColors(display, colors->colormap, colors->pixels, foreign, 0);
  }
  std::free(colors->pixels);
  colors->pixels = nullptr;
}

Pixmap image_to_pixmap(Display* display, Window window, GC gc, unsigned long background,
                       const std::uint64_t* palette, int palette_mask, const IconImage* image,
                       int width, int height, ImageColors* colors) {
  return image_to_pixmap_mode(display, window, gc, background, palette, palette_mask, image, width,
                              height, colors, PixelStoreMode::direct);
}

bool image_drawable(const IconImage* image, const std::uint64_t* palette, int palette_mask) {
  if (!image || !image->img_data || image->img_width <= 0 || image->img_height <= 0) return false;
  // A planar image needs at least one palette entry to draw from.
  return image->img_depth == CHUNKY_IMAGE_DEPTH || (palette && palette_mask >= 0);
}

bool image_prepare(Display* display, const RenderTarget& target, unsigned long background,
                   const std::uint64_t* palette, int palette_mask, const IconImage* image,
                   int width, int height, ImageColors* colors, PixelStoreMode mode,
                   PreparedImage* prepared) {
  if (!image_drawable(image, palette, palette_mask)) return false;
  const bool chunky = image->img_depth == CHUNKY_IMAGE_DEPTH;
  const int img_width = image->img_width;
  const int img_height = image->img_height;
  prepared->pixmap_width = pixmap_side(width, img_width);
  prepared->pixmap_height = pixmap_side(height, img_height);
  prepared->chunky = chunky;

  std::unique_ptr<XImage, XImageDeleter> ximage(
      XCreateImage(display, target.visual, static_cast<unsigned>(target.depth), ZPixmap, 0, nullptr,
                   static_cast<unsigned>(img_width), static_cast<unsigned>(img_height),
                   bitmap_pad_for(target.depth), 0));
  if (!ximage || ximage->bytes_per_line <= 0) return false;
  const std::size_t line = static_cast<std::size_t>(ximage->bytes_per_line);
  const std::size_t rows = static_cast<std::size_t>(img_height);
  if (line > std::numeric_limits<std::size_t>::max() / rows) return false;
  const std::size_t buffer_size = line * rows;
  const std::size_t scratch_size = chunky ? 0 : image_pixels_scratch_size(img_width);
  std::unique_ptr<unsigned char, FreeDeleter> buffer(
      static_cast<unsigned char*>(std::malloc(buffer_size + scratch_size)));
  if (!buffer) return false;
  ximage->data = reinterpret_cast<char*>(buffer.get());

  if (chunky) {
    unsigned long table[256] = {};
    if (!image_chunky_colours(display, target, *image, colors, table, background)) {
      if (colors) free_image_colors(display, colors);
      shared_colours_drop_unused(display, target.colormap);
      return false;
    }
    image_store_chunky(ximage.get(), *image, table, mode);
  } else {
    image_store_planar(ximage.get(), *image, palette, palette_mask, mode,
                       {buffer.get() + buffer_size, scratch_size});
  }
  prepared->buffer = std::move(buffer);
  prepared->ximage = std::move(ximage);
  return true;
}

Pixmap image_send(Display* display, const RenderTarget& target, GC gc, unsigned long background,
                  const IconImage* image, PreparedImage& prepared, ImageColors* colors,
                  DeferredPixmap* deferred) {
  const unsigned width = static_cast<unsigned>(prepared.pixmap_width);
  const unsigned height = static_cast<unsigned>(prepared.pixmap_height);
  Pixmap pixmap = 0;
  if (deferred) {
    pixmap =
        XCreatePixmap(display, target.window, width, height, static_cast<unsigned>(target.depth));
    deferred->pixmap = pixmap;
    deferred->create_serial = NextRequest(display) - 1;
  } else {
    pixmap = create_pixmap(display, target.window, prepared.pixmap_width, prepared.pixmap_height,
                           target.depth);
  }
  if (!pixmap) {
    if (colors) free_image_colors(display, colors);
    if (prepared.chunky) shared_colours_drop_unused(display, target.colormap);
    return 0;
  }
  XSetForeground(display, gc, background);
  XFillRectangle(display, pixmap, gc, 0, 0, width, height);
  XPutImage(display, pixmap, gc, prepared.ximage.get(), 0, 0, image->img_left, image->img_top,
            static_cast<unsigned>(image->img_width), static_cast<unsigned>(image->img_height));
  if (deferred) deferred->last_serial = NextRequest(display) - 1;
  return pixmap;
}

Pixmap image_to_pixmap_mode(Display* display, Window window, GC gc, unsigned long background,
                            const std::uint64_t* palette, int palette_mask, const IconImage* image,
                            int width, int height, ImageColors* colors, PixelStoreMode mode,
                            const RenderTarget* target, DeferredPixmap* deferred) {
  if (!display || !window || !gc || !image_drawable(image, palette, palette_mask)) return 0;
  RenderTarget resolved;
  if (target) {
    resolved = *target;
  } else if (!render_target(display, window, &resolved)) {
    return 0;
  }
  if (!resolved.visual) return 0;
  resolved.window = window;
  // Until the drawing is done, any later error may still be one of this pixmap's.
  if (deferred) *deferred = DeferredPixmap{0, 0, ULONG_MAX, false};
  PreparedImage prepared;
  if (!image_prepare(display, resolved, background, palette, palette_mask, image, width, height,
                     colors, mode, &prepared)) {
    return 0;
  }
  return image_send(display, resolved, gc, background, image, prepared, colors, deferred);
}
