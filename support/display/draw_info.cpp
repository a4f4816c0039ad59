#include <X11/Xatom.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "support/display/display_fatal.h"
#include "support/display/draw_info.h"
#include "support/display/draw_info_font.h"
#include "support/display/draw_info_items.h"
#include "support/display/pen_colours.h"
#include "support/display/x_free_deleter.h"

namespace {

// Pen arrays that were read from a property: their colours belong to the client that published
// them, so freeing such a record releases the array only. Freeing a pixel this client does not
// hold would make the server answer BadAccess, which with no error handler ends the process.
std::vector<const unsigned long*>& foreign_pens() {
  static std::vector<const unsigned long*> arrays;
  return arrays;
}

void remember_foreign_pens(const unsigned long* pens) {
  try {
    foreign_pens().push_back(pens);
  } catch (...) {
    display_fatal_out_of_memory();
  }
}

// Forgets pens and tells whether they were read from a property.
bool forget_foreign_pens(const unsigned long* pens) {
  auto& arrays = foreign_pens();
  auto it = std::find(arrays.begin(), arrays.end(), pens);
  if (it == arrays.end()) return false;
  arrays.erase(it);
  return true;
}

void read_property(DrawInfo* info, Display* display, Window window, Atom property, Atom type) {
  *info = DrawInfo{};
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, DRAW_INFO_READ_ITEMS, False,
                                        type, &actual_type, &actual_format, &count, &after, &raw);
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (status != Success || actual_type != type || actual_format != 32 || count == 0 || !data) {
    return;
  }
  // Format-32 data comes from Xlib as an array of long, one per item.
  const auto* items = reinterpret_cast<const long*>(data.get());
  draw_info_parse_items(info, {items, std::min<unsigned long>(count, DRAW_INFO_READ_ITEMS)});
  if (info->pens) remember_foreign_pens(info->pens);
}

void allocate_default_pens(DrawInfo* info, Display* display, Colormap colormap) {
  auto* pens = static_cast<unsigned long*>(std::malloc(DEFAULT_PEN_COUNT * sizeof(unsigned long)));
  if (!pens) display_fatal_out_of_memory();
  for (int i = 0; i < DEFAULT_PEN_COUNT; ++i) pens[i] = alloc_default_pen(display, i, colormap);
  info->pens = pens;
  info->num_pens = DEFAULT_PEN_COUNT;
}

void publish(const DrawInfo& info, Display* display, Window window, Atom property, Atom type) {
  std::size_t count = 0;
  std::unique_ptr<long[]> items = draw_info_build_items(info, &count);
  if (!items) display_fatal_out_of_memory();
  XChangeProperty(display, window, property, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.get()), static_cast<int>(count));
}

}  // namespace

void init_draw_info(DrawInfo* info, Display* display, Window window, Colormap colormap,
                    int publish_mode) {
  const Atom property = XInternAtom(display, "ORVEX_DRAWINFO", False);
  const Atom type = XInternAtom(display, "DRAWINFO", False);
  if (!publish_mode) read_property(info, display, window, property, type);

  if (info->version == 0) info->version = 2;
  if (!info->pens) allocate_default_pens(info, display, colormap);
  if (!info->font_set) draw_info_open_font(info, display);
  if (publish_mode) publish(*info, display, window, property, type);
}

void free_draw_info(DrawInfo* info, Display* display, Colormap colormap) {
  if (!info) return;
  if (info->pens) {
    if (!forget_foreign_pens(info->pens) && info->num_pens > 0) {
      XFreeColors(display, colormap, info->pens, info->num_pens, 0);
    }
    std::free(info->pens);
    info->pens = nullptr;
  }
  if (info->font_set) {
    XFreeFontSet(display, info->font_set);
    info->font_set = nullptr;
  }
}
