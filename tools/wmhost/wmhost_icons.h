#pragma once
// App icons: one real top-level window per icon, the normal pixmap (the selected one while
// pressed) with the label under it, laid out in a grid. A double click activates an icon.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

struct AppIcon {
  Window window = 0;
  Pixmap pixmap = 0;
  Pixmap select_pixmap = 0;
  std::string label;
  bool pressed = false;
  Time last_press = 0;
  bool press_counted = false;  // last_press belongs to a press on this icon
  bool announced = false;      // "mapped" printed after its first drawing
};

struct AppIconDesk {
  Display* display = nullptr;
  int screen = 0;
  GC gc = nullptr;
  XFontStruct* font = nullptr;
  int next_x = 0;  // the next free grid cell
  int next_y = 0;
  std::vector<AppIcon> icons;
};

inline constexpr Time DOUBLE_CLICK_MS = 500;

void desk_init(AppIconDesk& desk, Display* display);
// Makes and maps the window of a new icon; returns its id, or 0 when none could be made.
Window desk_add_icon(AppIconDesk& desk, std::int32_t pos_x, std::int32_t pos_y, Pixmap pixmap,
                     Pixmap select_pixmap, const std::string& label);
// Handles an X event for an icon window. Returns the icon's window when the event completes a
// double click, else 0. Once an icon is first drawn on the screen, "mapped window=0x...
// label=..." goes to stdout.
Window desk_handle_event(AppIconDesk& desk, const XEvent& event);
// Destroys the icon windows and frees the GC and font.
void desk_release(AppIconDesk& desk);
const AppIcon* desk_find_label(const AppIconDesk& desk, const std::string& label);
