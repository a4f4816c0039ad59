#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/raii_deleters.h"
#include "formats/icon/icon_record.h"
#include "support/display/image_colors.h"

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

namespace {

void send_colours(Display* display, Colormap colormap, const unsigned char* rgb, int count,
                  PendingColours* pending) {
  // The X library's own connection: requests sent here stay in order with its own.
  xcb_connection_t* connection = XGetXCBConnection(display);
  pending->sent = true;
  pending->count = count;
  pending->colormap = colormap;
  pending->rgb = rgb;
  for (int i = 0; i < count; ++i) {
    const XColor color = wide_colour(rgb + 3 * i);
    pending->sequences[i] = xcb_alloc_color(connection, static_cast<xcb_colormap_t>(colormap),
                                            color.red, color.green, color.blue)
                                .sequence;
  }
}

void collect_colours(Display* display, PendingColours* pending, unsigned long* pixels,
                     bool* allocated) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  pending->sent = false;
  for (int i = 0; i < pending->count; ++i) {
    xcb_generic_error_t* error = nullptr;
    xcb_alloc_color_reply_t* reply =
        xcb_alloc_color_reply(connection, xcb_alloc_color_cookie_t{pending->sequences[i]}, &error);
    const bool quiet_refusal =
        error && (error->error_code == BadAlloc || error->error_code == BadAccess);
    pixels[i] = 0;
    allocated[i] = false;
    if (reply) {
      pixels[i] = reply->pixel;
      allocated[i] = true;
    } else if (!quiet_refusal) {
      // Anything but a full colormap (a bad colormap, a lost connection) is asked again through
      // the X library, so that its error handling sees it exactly as before.
      allocated[i] = alloc_one(display, pending->colormap, pending->rgb + 3 * i, &pixels[i]);
    }
    std::free(reply);
    std::free(error);
  }
}

}  // namespace

void image_alloc_colours(Display* display, Colormap colormap, const unsigned char* rgb, int count,
                         unsigned long* pixels, bool* allocated) {
  if (count <= 0) return;
  if (count > MAX_COLOURS) count = MAX_COLOURS;
  PendingColours pending;
  send_colours(display, colormap, rgb, count, &pending);
  collect_colours(display, &pending, pixels, allocated);
}

void image_send_chunky_colours(Display* display, Colormap colormap, const IconImage& image,
                               const ImageColors* colors, PendingColours* pending) {
  pending->sent = false;
  if (!colors || !chunky_has_palette(image)) return;
  send_colours(display, colormap, chunky_palette(image), chunky_colour_count(image), pending);
}

void image_discard_colours(Display* display, PendingColours* pending) {
  if (!pending->sent) return;
  pending->sent = false;
  xcb_connection_t* connection = XGetXCBConnection(display);
  std::vector<unsigned long> given;
  for (int i = 0; i < pending->count; ++i) {
    xcb_generic_error_t* error = nullptr;
    xcb_alloc_color_reply_t* reply =
        xcb_alloc_color_reply(connection, xcb_alloc_color_cookie_t{pending->sequences[i]}, &error);
    if (reply) given.push_back(reply->pixel);
    std::free(reply);
    std::free(error);
  }
  if (!given.empty()) {
    XFreeColors(display, pending->colormap, given.data(), static_cast<int>(given.size()), 0);
  }
}

bool image_chunky_colours(Display* display, Colormap colormap, const IconImage& image,
                          ImageColors* colors, unsigned long (&table)[256],
                          PendingColours* pending) {
  if (!chunky_has_palette(image)) {
    if (colors) *colors = ImageColors{nullptr, 0, colormap};
    return true;
  }
  // Colours of its own are only allocated when they can be given back later.
  if (!colors) return false;
  const int count = chunky_colour_count(image);
  std::unique_ptr<unsigned long, FreeDeleter> pixels(
      static_cast<unsigned long*>(std::malloc(sizeof(unsigned long) * count)));
  if (!pixels) {
    if (pending) image_discard_colours(display, pending);
    *colors = ImageColors{nullptr, 0, colormap};
    return false;
  }
  unsigned long given[MAX_COLOURS];
  bool allocated[MAX_COLOURS];
  if (pending && pending->sent) {
    collect_colours(display, pending, given, allocated);
  } else {
    image_alloc_colours(display, colormap, chunky_palette(image), count, given, allocated);
  }
  // Only colours the server actually gave are recorded: freeing a pixel this client does not
  // hold would draw BadAccess, and that ends the process.
  int recorded = 0;
  for (int i = 0; i < count; ++i) {
    if (!allocated[i]) continue;
    table[i] = given[i];
    pixels.get()[recorded++] = given[i];
  }
  *colors = ImageColors{pixels.release(), recorded, colormap};
  return true;
}
