#pragma once
// App icons: one real top-level window per icon, the normal pixmap (the selected one while
// pressed) with the label under it in UTF-8 through the desk's font set, laid out in columns
// from the top left (only those on the screen are mapped). A column is as wide as its icons'
// boxes and the margin, at least GRID_CELL: a longer label is wrapped into two lines and the second
// cut with an ellipsis, so that a long name never widens its column. A double click activates an
// icon.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct AppIcon {
  Window window = 0;
  Pixmap pixmap = 0;
  Pixmap select_pixmap = 0;
  std::string label;
  std::vector<std::string> label_lines;  // as drawn: wrapped and cut to the icon's width
  int x = 0;                             // where the window was put, and its size
  int y = 0;
  int width = 0;
  int height = 0;
  bool pressed = false;
  Time last_press = 0;
  bool press_counted = false;  // last_press belongs to a press on this icon
  bool announced = false;      // "mapped" printed after its first drawing
  bool shown = false;          // mapped: some of it lies on the screen
};

// What the icons are drawn with: the desktop's background and text pixels and its font set
// (owned by the caller; none draws no labels).
struct DeskLook {
  unsigned long background = 0;
  unsigned long text = 0;
  XFontSet font_set = nullptr;
  int font_ascent = 0;
  int font_descent = 0;
};

struct AppIconDesk {
  Display* display = nullptr;
  int screen = 0;
  GC gc = nullptr;
  DeskLook look;
  int next_x = 0;  // the next free cell of the current column
  int next_y = 0;
  int column_width = 0;  // the widest cell of the current column
  std::vector<AppIcon> icons;
  std::unordered_map<Window, std::size_t> by_window;  // index into icons
  std::size_t unfit = 0;                              // icons not wholly on the screen
  std::size_t unfit_reported = 0;                     // what standard error was last told
};

inline constexpr Time DOUBLE_CLICK_MS = 500;
// The gap between icons and around the edges of the screen.
inline constexpr int DESK_MARGIN = 16;
// The narrowest column, margin included. A label may be as wide as its column but for 4 pixels.
inline constexpr int GRID_CELL = 80;
// The lines a label takes at most.
inline constexpr std::size_t LABEL_LINES = 2;

void desk_init(AppIconDesk& desk, Display* display, const DeskLook& look);
// Makes the window of a new icon and maps it when any of it lies on the screen (an icon past
// the screen's edges keeps its unmapped window, which activations still use); returns its id,
// or 0 when none could be made.
Window desk_add_icon(AppIconDesk& desk, std::int32_t pos_x, std::int32_t pos_y, Pixmap pixmap,
                     Pixmap select_pixmap, const std::string& label);
// Whether more icons lie off the screen than standard error was last told of.
bool desk_report_due(const AppIconDesk& desk);
// Says on standard error how many icons do not fit on the screen ("wmhost: 3 of 40 app icons do
// not fit on the 640x480 screen").
void desk_report_unfit(AppIconDesk& desk);
// The label as lines no wider than `limit` pixels in the desk's font set (none without one):
// broken at blanks, a word longer than a line broken between characters, at most LABEL_LINES
// lines, the last cut with "..." when the label holds more.
std::vector<std::string> desk_label_lines(const AppIconDesk& desk, const std::string& label,
                                          int limit);
// Handles an X event for an icon window. Returns the icon's window when the event completes a
// double click, else 0. Once an icon is first drawn on the screen, "mapped window=0x...
// label=..." goes to stdout.
Window desk_handle_event(AppIconDesk& desk, const XEvent& event);
// Destroys the icon windows and frees the GC.
void desk_release(AppIconDesk& desk);
const AppIcon* desk_find_label(const AppIconDesk& desk, const std::string& label);
bool desk_owns(const AppIconDesk& desk, Window window);
// The left edge of the screen area right of every icon: where windows go so that they cover no
// icon.
int desk_free_left(const AppIconDesk& desk);
