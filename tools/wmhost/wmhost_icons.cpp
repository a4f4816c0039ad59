#include <algorithm>
#include <cstdio>

#include "module/module_protocol.h"
#include "wmhost_icons.h"
#include "wmhost_log.h"

namespace {

constexpr int GRID_CELL = 96;
constexpr int GRID_MARGIN = 16;
constexpr int LABEL_GAP = 2;

struct Size {
  unsigned width = 0;
  unsigned height = 0;
};

Size pixmap_size(Display* display, Pixmap pixmap) {
  Size size;
  if (!pixmap) return size;
  Window root;
  int x, y;
  unsigned border, depth;
  if (!XGetGeometry(display, pixmap, &root, &x, &y, &size.width, &size.height, &border, &depth)) {
    return Size{};
  }
  return size;
}

AppIcon* find_window(AppIconDesk& desk, Window window) {
  for (auto& icon : desk.icons) {
    if (icon.window == window) return &icon;
  }
  return nullptr;
}

void draw_icon(AppIconDesk& desk, const AppIcon& icon) {
  Display* display = desk.display;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, icon.window, &attributes)) return;
  XClearWindow(display, icon.window);
  Pixmap shown = icon.pressed && icon.select_pixmap ? icon.select_pixmap : icon.pixmap;
  Size size = pixmap_size(display, shown);
  if (shown && size.width > 0) {
    int x = (attributes.width - static_cast<int>(size.width)) / 2;
    XCopyArea(display, shown, icon.window, desk.gc, 0, 0, size.width, size.height, x, 0);
  }
  if (!icon.label.empty() && desk.font) {
    int text_width = XTextWidth(desk.font, icon.label.data(), static_cast<int>(icon.label.size()));
    int x = (attributes.width - text_width) / 2;
    int y = attributes.height - desk.font->descent - LABEL_GAP;
    XSetForeground(display, desk.gc, BlackPixel(display, desk.screen));
    XDrawString(display, icon.window, desk.gc, x, y, icon.label.data(),
                static_cast<int>(icon.label.size()));
  }
}

}  // namespace

void desk_init(AppIconDesk& desk, Display* display) {
  desk.display = display;
  desk.screen = DefaultScreen(display);
  desk.font = XLoadQueryFont(display, "fixed");
  XGCValues values;
  values.graphics_exposures = False;
  unsigned long mask = GCGraphicsExposures;
  if (desk.font) {
    values.font = desk.font->fid;
    mask |= GCFont;
  }
  desk.gc = XCreateGC(display, RootWindow(display, desk.screen), mask, &values);
  desk.next_x = GRID_MARGIN;
  desk.next_y = GRID_MARGIN;
}

Window desk_add_icon(AppIconDesk& desk, std::int32_t pos_x, std::int32_t pos_y, Pixmap pixmap,
                     Pixmap select_pixmap, const std::string& label) {
  Display* display = desk.display;
  Size normal = pixmap_size(display, pixmap);
  Size selected = pixmap_size(display, select_pixmap);
  int text_width =
      desk.font ? XTextWidth(desk.font, label.data(), static_cast<int>(label.size())) : 0;
  int text_height = desk.font ? desk.font->ascent + desk.font->descent : 0;
  int width = std::max({static_cast<int>(normal.width), static_cast<int>(selected.width),
                        text_width + 2 * LABEL_GAP, 16});
  int height =
      static_cast<int>(std::max(normal.height, selected.height)) + text_height + 2 * LABEL_GAP;

  int screen_width = DisplayWidth(display, desk.screen);
  int x = desk.next_x;
  int y = desk.next_y;
  if (pos_x != APP_ICON_DEFAULT_POSITION && pos_y != APP_ICON_DEFAULT_POSITION) {
    x = pos_x;
    y = pos_y;
  } else {
    int cell_width = std::max(GRID_CELL, width + GRID_MARGIN);
    int cell_height = std::max(GRID_CELL, height + GRID_MARGIN);
    if (desk.next_x + cell_width > screen_width && desk.next_x > GRID_MARGIN) {
      desk.next_x = GRID_MARGIN;
      desk.next_y += cell_height;
      x = desk.next_x;
      y = desk.next_y;
    }
    desk.next_x += cell_width;
  }

  XSetWindowAttributes attributes;
  attributes.background_pixel = WhitePixel(display, desk.screen);
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
  Window window =
      XCreateWindow(display, RootWindow(display, desk.screen), x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWEventMask, &attributes);
  if (!window) return 0;
  XStoreName(display, window, label.c_str());
  desk.icons.push_back(AppIcon{window, pixmap, select_pixmap, label, false, 0, false, false});
  XMapRaised(display, window);
  return window;
}

Window desk_handle_event(AppIconDesk& desk, const XEvent& event) {
  AppIcon* icon = find_window(desk, event.xany.window);
  if (!icon) return 0;
  switch (event.type) {
    case Expose:
      if (event.xexpose.count != 0) return 0;
      draw_icon(desk, *icon);
      if (!icon->announced) {
        // Announced once the server holds the drawing, so a watcher can look at it at once.
        XSync(desk.display, False);
        icon->announced = true;
        std::printf("mapped window=0x%lx label=%s\n", icon->window,
                    wmhost_quote(icon->label).c_str());
        std::fflush(stdout);
      }
      return 0;
    case ButtonPress: {
      if (event.xbutton.button != Button1) return 0;
      for (auto& other : desk.icons) {
        if (&other != icon) other.press_counted = false;
      }
      bool is_double =
          icon->press_counted && event.xbutton.time - icon->last_press <= DOUBLE_CLICK_MS;
      icon->pressed = true;
      icon->last_press = event.xbutton.time;
      icon->press_counted = !is_double;
      draw_icon(desk, *icon);
      return is_double ? icon->window : 0;
    }
    case ButtonRelease:
      if (event.xbutton.button != Button1) return 0;
      icon->pressed = false;
      draw_icon(desk, *icon);
      return 0;
    default:
      return 0;
  }
}

const AppIcon* desk_find_label(const AppIconDesk& desk, const std::string& label) {
  for (const auto& icon : desk.icons) {
    if (icon.label == label) return &icon;
  }
  return nullptr;
}

void desk_release(AppIconDesk& desk) {
  for (const auto& icon : desk.icons) XDestroyWindow(desk.display, icon.window);
  desk.icons.clear();
  if (desk.gc) XFreeGC(desk.display, desk.gc);
  if (desk.font) XFreeFont(desk.display, desk.font);
  desk.gc = nullptr;
  desk.font = nullptr;
}
