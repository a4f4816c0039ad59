#include <cstring>
#include <memory>
#include <new>

#include "display/display_connection.h"
#include "display/icon_render.h"
#include "display/image_to_pixmap_mode.h"
#include "display/render_cache.h"
#include "module/module_commands.h"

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
  return image_to_pixmap_mode(display, target.window, gc, background, palette, palette_mask, image,
                              width, height, colors, PixelStoreMode::Direct, &target);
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
