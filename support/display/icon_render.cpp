#include <X11/Xproto.h>

#include <cstring>
#include <memory>
#include <new>

#include "support/display/colour_fidelity.h"
#include "support/display/display_colours.h"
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
// The colours the icon palette's first 256 entries show, read once (planar pixels index no more).
ShownColours cached_palette_shown;
bool palette_shown_known = false;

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
  palette_shown_known = false;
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

namespace {

bool is_chunky_with_colours(const IconImage* image) {
  return image && image->img_data && image->img_depth == CHUNKY_IMAGE_DEPTH &&
         image->img_width > 0 && image->img_height > 0 && chunky_has_palette(*image);
}

// The colours the icon palette shows on target's display: from the visual's masks, or read from
// the colormap in one request.
const ShownColours* palette_shown(Display* display, const RenderTarget& target) {
  if (palette_shown_known) return &cached_palette_shown;
  if (!cached_palette || cached_palette_mask < 0) return nullptr;
  const int entries = cached_palette_mask < 256 ? cached_palette_mask + 1 : 256;
  if (visual_computes_pixels(target.visual)) {
    for (int i = 0; i < entries; ++i) {
      computed_colour(target.visual, static_cast<unsigned long>(cached_palette[i]),
                      cached_palette_shown[i]);
    }
  } else {
    // A pixel value the colormap does not have would draw BadValue, which ends the process: such
    // a palette is not compared with (the icons keep their colour images).
    if (!target.visual) return nullptr;
    const Visual& visual = *target.visual;
    const unsigned long channels = visual.red_mask | visual.green_mask | visual.blue_mask;
    XColor colours[256];
    for (int i = 0; i < entries; ++i) {
      const auto pixel = static_cast<unsigned long>(cached_palette[i]);
      const bool held = visual.c_class == DirectColor
                            ? (pixel & ~channels) == 0
                            : pixel < static_cast<unsigned long>(visual.map_entries);
      if (!held) return nullptr;
      colours[i].pixel = pixel;
    }
    if (!XQueryColors(display, target.colormap, colours, entries)) return nullptr;
    for (int i = 0; i < entries; ++i) {
      cached_palette_shown[i][0] = static_cast<std::uint8_t>(colours[i].red >> 8);
      cached_palette_shown[i][1] = static_cast<std::uint8_t>(colours[i].green >> 8);
      cached_palette_shown[i][2] = static_cast<std::uint8_t>(colours[i].blue >> 8);
    }
  }
  palette_shown_known = true;
  return &cached_palette_shown;
}

// The colours chunky's indices show on target's display, its colours prepared before; false
// when one of them has no pixel.
bool chunky_shown(Display* display, const RenderTarget& target, const IconImage& chunky,
                  ShownColours& shown) {
  const ColourTable table = image_colour_table(chunky);
  for (int i = 0; i < table.count; ++i) {
    const std::uint8_t* rgb = table.rgb + 3 * i;
    if (i == table.skip) {
      // Never drawn in its colour: taken as shown as it is.
      std::memcpy(shown[i], rgb, 3);
      continue;
    }
    unsigned long pixel = 0;
    if (visual_computes_pixels(target.visual)) {
      computed_pixel(target.visual, rgb, shown[i]);
    } else if (!shared_colour_lookup(display, target.colormap, rgb, &pixel, shown[i])) {
      return false;
    }
  }
  return true;
}

// Whether the planar images show the icon closer to its colour images than those do themselves.
bool planar_is_closer(Display* display, const RenderTarget& target,
                      const IconImage* const chunky[2], const IconImage* const planar[2]) {
  // Shown exactly: nothing is closer, and no colour need be looked at.
  if (visual_shows_every_colour(target.visual)) return false;
  const ShownColours* palette = palette_shown(display, target);
  if (!palette) return false;
  double colour_error = 0;
  ImageLab lab[2];
  bool have_lab[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    if (!is_chunky_with_colours(chunky[k])) continue;
    if (!planar[k]) return false;
    ShownColours shown{};
    if (!chunky_shown(display, target, *chunky[k], shown)) return true;
    // Shown exactly (as a 24-bit TrueColor display does): this image adds nothing.
    const ColourTable table = image_colour_table(*chunky[k]);
    if (std::memcmp(shown, table.rgb, 3 * static_cast<std::size_t>(table.count)) != 0) {
      image_lab(*chunky[k], lab[k]);
      have_lab[k] = true;
      colour_error += chunky_rendering_error(*chunky[k], lab[k], shown);
    }
  }
  // Nothing can be closer than exact.
  if (colour_error == 0) return false;
  // Planar images whose every pixel took the nearest palette colour would still be farther: no
  // need to decode them. The margin covers the sums' rounding, far below any real difference.
  double floor = 0;
  for (int k = 0; k < 2; ++k) {
    if (!is_chunky_with_colours(chunky[k])) continue;
    if (!have_lab[k]) image_lab(*chunky[k], lab[k]);
    have_lab[k] = true;
    floor += planar_rendering_error_floor(*chunky[k], lab[k], *palette, cached_palette_mask);
  }
  if (floor > colour_error * (1 + 1e-9)) return false;
  double planar_error = 0;
  for (int k = 0; k < 2; ++k) {
    if (!is_chunky_with_colours(chunky[k])) continue;
    const double p =
        planar_rendering_error(*chunky[k], lab[k], *planar[k], *palette, cached_palette_mask);
    if (p < 0) return false;
    planar_error += p;
  }
  return planar_error < colour_error;
}

}  // namespace

bool icon_planar_is_closer(const RenderTarget& target, const IconImage* image,
                           const IconImage* select_image, const IconImage* planar,
                           const IconImage* planar_select) {
  if (!planar && !planar_select) return false;
  Display* display = get_display();
  if (!display || !target.visual || !render_prepare(target.window)) return false;
  const IconImage* images[2] = {image, select_image};
  const IconImage* planars[2] = {planar, planar_select};
  return planar_is_closer(display, target, images, planars);
}

IconPixmaps render_icon_pair_on(const RenderTarget& target, unsigned long background,
                                const IconImage* image, const IconImage* select_image, int width,
                                int height, ImageColors* colors, ImageColors* select_colors) {
  return render_icon_pair_closest_on(target, background, image, select_image, nullptr, nullptr,
                                     width, height, colors, select_colors);
}

IconPixmaps render_icon_pair_closest_on(const RenderTarget& target, unsigned long background,
                                        const IconImage* image, const IconImage* select_image,
                                        const IconImage* planar, const IconImage* planar_select,
                                        int width, int height, ImageColors* colors,
                                        ImageColors* select_colors) {
  Display* display = get_display();
  if (!display) return {0, 0};
  const IconImage* images[2] = {image, select_image};
  ImageColors* records[2] = {colors, select_colors};
  Pixmap pixmaps[2] = {0, 0};
  DeferredPixmap deferred[2] = {};
  PairTrap trap{{&deferred[0], &deferred[1]}, nullptr};
  active_pair = &trap;
  trap.previous = XSetErrorHandler(trap_pair_error);
  // Both images' new colours go out in one batch, the first image's first, so that the colormap
  // sees them in that order and the pair waits once.
  const bool palette_visual = target.visual && !visual_computes_pixels(target.visual);
  if (palette_visual) {
    ColourTable tables[2] = {};
    int count = 0;
    for (int k = 0; k < 2; ++k) {
      if (is_chunky_with_colours(images[k]) && records[k]) {
        tables[count++] = image_colour_table(*images[k]);
      }
    }
    if (count > 0)
      shared_colours_prepare(display, target.colormap, {tables, static_cast<std::size_t>(count)},
                             target.visual);
  }
  if (icon_planar_is_closer(target, image, select_image, planar, planar_select)) {
    images[0] = planar;
    images[1] = planar_select;
  }
  // Both pixmaps get the same size, bounded by both images: the selected look never changes
  // the icon's size.
  const PixmapSize size = bounded_pixmap_size(width, height, {images[0], images[1]});
  // Both images' pixels are worked out before either pixmap is asked for: the icon's requests
  // then reach the server together, whatever the pixels cost to work out.
  PreparedImage prepared[2];
  bool ready[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    ready[k] = target.window && target.visual && render_prepare(target.window) && cached_gc &&
               image_drawable(images[k], cached_palette.get(), cached_palette_mask) &&
               image_prepare(display, target, background, cached_palette.get(), cached_palette_mask,
                             images[k], size.width, size.height, records[k], PixelStoreMode::direct,
                             &prepared[k]);
  }
  for (int k = 0; k < 2; ++k) {
    if (!ready[k]) continue;
    deferred[k] = DeferredPixmap{0, 0, ULONG_MAX, false};
    pixmaps[k] = image_send(display, target, cached_gc, background, images[k], prepared[k],
                            records[k], &deferred[k]);
  }
  // A rendering that stopped before its colours leaves the colormap as it found it.
  if (palette_visual) shared_colours_drop_unused(display, target.colormap);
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
