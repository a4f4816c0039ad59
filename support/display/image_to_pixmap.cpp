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

// The X image gets a buffer that this call owns; the X library must not free it.
struct XImageDeleter {
  void operator()(XImage* ximage) const {
    ximage->data = nullptr;
    XDestroyImage(ximage);
  }
};

int bitmap_pad_for(int depth) { return depth <= 8 ? 8 : depth <= 16 ? 16 : 32; }

}  // namespace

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

Pixmap image_to_pixmap_mode(Display* display, Window window, GC gc, unsigned long background,
                            const std::uint64_t* palette, int palette_mask, const IconImage* image,
                            int width, int height, ImageColors* colors, PixelStoreMode mode,
                            const RenderTarget* target, DeferredPixmap* deferred) {
  if (!display || !window || !gc || !image || !image->img_data) return 0;
  const bool chunky = image->img_depth == CHUNKY_IMAGE_DEPTH;
  // A planar image needs at least one palette entry to draw from.
  if (!chunky && (!palette || palette_mask < 0)) return 0;
  const int img_width = image->img_width;
  const int img_height = image->img_height;
  if (img_width <= 0 || img_height <= 0) return 0;
  const int pixmap_width = pixmap_side(width, img_width);
  const int pixmap_height = pixmap_side(height, img_height);

  RenderTarget asked;
  if (!target) {
    if (!render_target(display, window, &asked)) return 0;
    target = &asked;
  }
  const RenderTarget& attributes = *target;
  if (!attributes.visual) return 0;

  std::unique_ptr<XImage, XImageDeleter> ximage(
      XCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                   nullptr, static_cast<unsigned>(img_width), static_cast<unsigned>(img_height),
                   bitmap_pad_for(attributes.depth), 0));
  if (!ximage || ximage->bytes_per_line <= 0) return 0;
  const std::size_t line = static_cast<std::size_t>(ximage->bytes_per_line);
  const std::size_t rows = static_cast<std::size_t>(img_height);
  if (line > std::numeric_limits<std::size_t>::max() / rows) return 0;
  const std::size_t buffer_size = line * rows;
  const std::size_t scratch_size = chunky ? 0 : image_pixels_scratch_size(img_width);
  std::unique_ptr<unsigned char, FreeDeleter> buffer(
      static_cast<unsigned char*>(std::malloc(buffer_size + scratch_size)));
  if (!buffer) return 0;
  ximage->data = reinterpret_cast<char*>(buffer.get());

  bool failed = false;
  if (chunky) {
    unsigned long table[256] = {};
    failed = !image_chunky_colours(display, attributes, *image, colors, table, background);
    if (!failed) image_store_chunky(ximage.get(), *image, table, mode);
  } else {
    image_store_planar(ximage.get(), *image, palette, palette_mask, mode,
                       {buffer.get() + buffer_size, scratch_size});
  }

  Pixmap pixmap = 0;
  // Until the drawing is done, any later error may still be one of this pixmap's.
  if (deferred) *deferred = DeferredPixmap{0, 0, ULONG_MAX, false};
  if (!failed && deferred) {
    pixmap = XCreatePixmap(display, window, static_cast<unsigned>(pixmap_width),
                           static_cast<unsigned>(pixmap_height),
                           static_cast<unsigned>(attributes.depth));
    deferred->pixmap = pixmap;
    deferred->create_serial = NextRequest(display) - 1;
  } else if (!failed) {
    pixmap = create_pixmap(display, window, pixmap_width, pixmap_height, attributes.depth);
  }
  if (!pixmap) {
    if (colors) free_image_colors(display, colors);
    if (chunky) shared_colours_drop_unused(display, attributes.colormap);
    return 0;
  }
  XSetForeground(display, gc, background);
  XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(pixmap_width),
                 static_cast<unsigned>(pixmap_height));
  XPutImage(display, pixmap, gc, ximage.get(), 0, 0, image->img_left, image->img_top,
            static_cast<unsigned>(img_width), static_cast<unsigned>(img_height));
  if (deferred) deferred->last_serial = NextRequest(display) - 1;
  return pixmap;
}
