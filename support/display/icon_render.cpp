#include <X11/Xproto.h>

#include <cstring>
#include <memory>
#include <new>

#include "support/display/display_connection.h"
#include "support/display/icon_render.h"
#include "support/display/image_colors.h"
#include "support/display/image_to_pixmap_mode.h"
#include "support/display/pixmap_size.h"
#include "support/display/render_cache.h"
#include "support/module/module_commands.h"

namespace {

GC cached_gc = nullptr;
// The icon palette, none until a non-empty reply came, and the mask that keeps indices inside it.
std::unique_ptr<std::uint64_t[]> cached_palette;
int cached_palette_mask = -1;

// Takes a reply of `length` bytes as the palette. An empty reply is no palette: the next
// rendering asks again.
void cache_palette(ModuleReply reply, int length) {
  if (!reply || length <= 0) return;
  const std::size_t entries = static_cast<std::size_t>(length) / 8;
  // The reply buffer carries no alignment promise; copy the values out.
  std::unique_ptr<std::uint64_t[]> palette(new (std::nothrow)
                                               std::uint64_t[entries ? entries : 1]());
  if (!palette) return;
  if (entries) std::memcpy(palette.get(), reply.get(), entries * 8);
  cached_palette = std::move(palette);
  cached_palette_mask = static_cast<int>(entries) - 1;
}

}  // namespace

GC render_cache_gc() { return cached_gc; }
const std::uint64_t* render_cache_palette() { return cached_palette.get(); }
int render_cache_palette_mask() { return cached_palette_mask; }

void render_cache_reset() {
  if (cached_gc) {
    if (Display* display = get_display()) XFreeGC(display, cached_gc);
    cached_gc = nullptr;
  }
  cached_palette.reset();
  cached_palette_mask = -1;
}

bool render_target(Display* display, Window window, RenderTarget* target) {
  *target = RenderTarget{window, nullptr, 0, 0};
  XWindowAttributes attributes;
  if (!display || !window || !XGetWindowAttributes(display, window, &attributes)) return false;
  *target = RenderTarget{window, attributes.visual, attributes.depth, attributes.colormap};
  return true;
}

Pixmap image_to_pixmap_on(Display* display, const RenderTarget& target, GC gc,
                          unsigned long background, const std::uint64_t* palette, int palette_mask,
                          const IconImage* image, int width, int height, ImageColors* colors) {
  const PixmapSize size = bounded_pixmap_size(width, height, {image});
  return image_to_pixmap_mode(display, target.window, gc, background, palette, palette_mask, image,
                              size.width, size.height, colors, PixelStoreMode::direct, &target);
}

namespace {

// The first steps of every rendering: the GC made on window and the icon palette fetched, once.
// Returns the display, or none when the rendering must give none.
Display* render_prepare(Window window) {
  Display* display = get_display();
  if (!display) return nullptr;
  if (window && !cached_gc) cached_gc = XCreateGC(display, window, 0, nullptr);
  if (!cached_palette) {
    ModuleReply reply;
    const int length = module_icon_palette(window, reply);
    if (length < 0) return nullptr;
    cache_palette(std::move(reply), length);
  }
  return display;
}

}  // namespace

Pixmap render_icon_image(Window window, unsigned long background, const IconImage* image, int width,
                         int height, ImageColors* colors) {
  Display* display = render_prepare(window);
  if (!display) return 0;
  return image_to_pixmap(display, window, cached_gc, background, cached_palette.get(),
                         cached_palette_mask, image, width, height, colors);
}

Pixmap render_icon_image_on(const RenderTarget& target, unsigned long background,
                            const IconImage* image, int width, int height, ImageColors* colors) {
  Display* display = render_prepare(target.window);
  if (!display) return 0;
  return image_to_pixmap_on(display, target, cached_gc, background, cached_palette.get(),
                            cached_palette_mask, image, width, height, colors);
}

namespace {

// While a pair is rendered, the errors of its pixmap requests are watched: a refused CreatePixmap
// marks its pixmap refused, and the drawing on a pixmap that was never made fails with it. Every
// other error goes to the handler installed before.
struct PairTrap {
  DeferredPixmap* pixmaps[2];
  XErrorHandler previous;
};
PairTrap* active_pair = nullptr;

int trap_pair_error(Display* display, XErrorEvent* event) {
  if (!active_pair) return 0;
  for (DeferredPixmap* d : active_pair->pixmaps) {
    if (!d->pixmap || event->serial < d->create_serial || event->serial > d->last_serial) continue;
    if (event->request_code == X_CreatePixmap && event->serial == d->create_serial) {
      d->refused = true;
      return 0;
    }
    if (d->refused &&
        (event->request_code == X_PolyFillRectangle || event->request_code == X_PutImage)) {
      return 0;
    }
  }
  return active_pair->previous ? active_pair->previous(display, event) : 0;
}

}  // namespace

IconPixmaps render_icon_pair_on(const RenderTarget& target, unsigned long background,
                                const IconImage* image, const IconImage* select_image, int width,
                                int height, ImageColors* colors, ImageColors* select_colors) {
  Display* display = get_display();
  if (!display) return {0, 0};
  const IconImage* images[2] = {image, select_image};
  ImageColors* records[2] = {colors, select_colors};
  Pixmap pixmaps[2] = {0, 0};
  DeferredPixmap deferred[2] = {};
  PairTrap trap{{&deferred[0], &deferred[1]}, nullptr};
  active_pair = &trap;
  trap.previous = XSetErrorHandler(trap_pair_error);
  // Both images' colour requests go out first, the first image's first: the server works on
  // the second image's while the first is drawn, and the colormap sees them in the same order.
  PendingColours pending[2];
  for (int k = 0; k < 2; ++k) {
    pending[k].sent = false;
    if (target.visual && images[k] && images[k]->img_data &&
        images[k]->img_depth == CHUNKY_IMAGE_DEPTH && images[k]->img_width > 0 &&
        images[k]->img_height > 0) {
      image_send_chunky_colours(display, target.colormap, *images[k], records[k], &pending[k]);
    }
  }
  // Both pixmaps get the same size, bounded by both images: the selected look never changes
  // the icon's size.
  const PixmapSize size = bounded_pixmap_size(width, height, {image, select_image});
  for (int k = 0; k < 2; ++k) {
    if (render_prepare(target.window)) {
      pixmaps[k] =
          image_to_pixmap_mode(display, target.window, cached_gc, background, cached_palette.get(),
                               cached_palette_mask, images[k], size.width, size.height, records[k],
                               PixelStoreMode::direct, &target, &deferred[k], &pending[k]);
    }
    // A rendering that stopped before its colours leaves the colormap as it found it.
    image_discard_colours(display, &pending[k]);
  }
  XSync(display, False);
  XSetErrorHandler(trap.previous);
  active_pair = nullptr;
  bool freed = false;
  for (int k = 0; k < 2; ++k) {
    if (!pixmaps[k] || !deferred[k].refused) continue;
    pixmaps[k] = 0;
    if (records[k] && records[k]->pixels) {
      free_image_colors(display, records[k]);
      freed = true;
    }
  }
  // Nothing else may come to send these soon: the launcher then waits on its pipe.
  if (freed) XFlush(display);
  return {pixmaps[0], pixmaps[1]};
}
