#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "display/image_colors.h"
#include "icons/icon_record.h"
#include "raii_deleters.h"

namespace {

constexpr int MAX_COLOURS = 256;

XColor wide_colour(const unsigned char* rgb) {
  XColor color{};
  color.red = static_cast<unsigned short>(rgb[0] * 257);
  color.green = static_cast<unsigned short>(rgb[1] * 257);
  color.blue = static_cast<unsigned short>(rgb[2] * 257);
  color.flags = DoRed | DoGreen | DoBlue;
  return color;
}

// The one synchronous allocation, through the X library: its errors take the X library's own
// course (a full colormap gives 0 quietly, any other error goes to the error handler).
bool alloc_one(Display* display, Colormap colormap, const unsigned char* rgb,
               unsigned long* pixel) {
  XColor color = wide_colour(rgb);
  if (!XAllocColor(display, colormap, &color)) return false;
  *pixel = color.pixel;
  return true;
}

}  // namespace

void image_alloc_colours(Display* display, Colormap colormap, const unsigned char* rgb, int count,
                         unsigned long* pixels, bool* allocated) {
  if (count <= 0) return;
  if (count > MAX_COLOURS) count = MAX_COLOURS;
  // The X library's own connection: requests sent here stay in order with its own.
  xcb_connection_t* connection = XGetXCBConnection(display);
  unsigned int sequences[MAX_COLOURS];
  for (int i = 0; i < count; ++i) {
    const XColor color = wide_colour(rgb + 3 * i);
    sequences[i] = xcb_alloc_color(connection, static_cast<xcb_colormap_t>(colormap), color.red,
                                   color.green, color.blue)
                       .sequence;
  }
  for (int i = 0; i < count; ++i) {
    xcb_generic_error_t* error = nullptr;
    xcb_alloc_color_reply_t* reply =
        xcb_alloc_color_reply(connection, xcb_alloc_color_cookie_t{sequences[i]}, &error);
    const bool quiet_refusal =
        error && (error->error_code == BadAlloc || error->error_code == BadAccess);
    pixels[i] = 0;
    allocated[i] = false;
    if (reply) {
      pixels[i] = reply->pixel;
      allocated[i] = true;
    } else if (!quiet_refusal) {
      allocated[i] = alloc_one(display, colormap, rgb + 3 * i, &pixels[i]);
    }
    std::free(reply);
    std::free(error);
  }
}

ColourTable image_colour_table(const IconImage& image) {
  if (!chunky_has_palette(image)) return {nullptr, 0, -1};
  return {chunky_palette(image), chunky_colour_count(image),
          chunky_has_transparent(image) ? chunky_transparent_index(image) : -1};
}

bool image_chunky_colours(Display* display, const RenderTarget& target, const IconImage& image,
                          ImageColors* colors, unsigned long (&table)[256],
                          unsigned long background) {
  const Colormap colormap = target.colormap;
  if (chunky_has_transparent(image)) table[chunky_transparent_index(image)] = background;
  if (!chunky_has_palette(image)) {
    if (colors) *colors = ImageColors{nullptr, 0, colormap};
    return true;
  }
  // Colours of its own are only drawn when they can be given back later.
  if (!colors) return false;
  const ColourTable own = image_colour_table(image);
  if (visual_computes_pixels(target.visual)) {
    for (int i = 0; i < own.count; ++i) {
      if (i != own.skip) table[i] = computed_pixel(target.visual, own.rgb + 3 * i);
    }
    *colors = ImageColors{nullptr, 0, colormap};
    return true;
  }
  std::unique_ptr<unsigned long, FreeDeleter> pixels(
      static_cast<unsigned long*>(std::malloc(sizeof(unsigned long) * own.count)));
  if (!pixels) {
    *colors = ImageColors{nullptr, 0, colormap};
    return false;
  }
  shared_colours_prepare(display, colormap, {&own, 1});
  // Only colours that have a pixel are recorded: freeing a pixel this client does not hold
  // would draw BadAccess, and that ends the process.
  int recorded = 0;
  for (int i = 0; i < own.count; ++i) {
    if (i == own.skip) continue;
    unsigned long pixel = 0;
    if (!shared_colour_take(display, colormap, own.rgb + 3 * i, &pixel)) continue;
    table[i] = pixel;
    pixels.get()[recorded++] = pixel;
  }
  *colors = ImageColors{pixels.release(), recorded, colormap};
  return true;
}
