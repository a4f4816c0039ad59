#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "support/module/module_protocol.h"
#include "tools/common/text_quote.h"
#include "tools/wmhost/wmhost_icons.h"
#include "tools/wmhost/wmhost_log.h"

namespace {

constexpr int LABEL_GAP = 2;
// The least room between the labels of two neighbouring columns.
constexpr int LABEL_SPACING = 4;
constexpr std::string_view ELLIPSIS = "...";
// How much of a label is laid out: two lines of a column hold far fewer characters, and each
// line is measured once for every character it takes (zero-width ones included).
constexpr std::size_t LABEL_LAYOUT_BYTES = 1024;

struct Size {
  unsigned width = 0;
  unsigned height = 0;
};

// No pixmap and a failed query both give 0 x 0, which callers take as nothing to draw. Each query
// is a round trip to the server.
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
  auto found = desk.by_window.find(window);
  return found == desk.by_window.end() ? nullptr : &desk.icons[found->second];
}

// Whether any part of the rectangle lies on the screen.
bool on_screen(Display* display, int screen, int x, int y, int width, int height) {
  // Touching an edge is not enough: an icon 80 wide at x = -80 ends at 0 and counts as off the
  // screen.
  return x < DisplayWidth(display, screen) && y < DisplayHeight(display, screen) && x + width > 0 &&
         y + height > 0;
}

// Whether all of the rectangle lies on the screen.
bool wholly_on_screen(Display* display, int screen, int x, int y, int width, int height) {
  return x >= 0 && y >= 0 && x + width <= DisplayWidth(display, screen) &&
         y + height <= DisplayHeight(display, screen);
}

// A text's width in pixels: its UTF-8 text as the font set shows it.
int text_width(const AppIconDesk& desk, std::string_view text) {
  if (!desk.look.font_set || text.empty()) return 0;
  return Xutf8TextEscapement(desk.look.font_set, text.data(), static_cast<int>(text.size()));
}

// The length of the next UTF-8 character at `at` (a stray continuation byte counts alone).
std::size_t character_length(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

// The longest run of whole characters at the start of `text` that, followed by `tail`, is no
// wider than `limit`.
std::size_t fitting_length(const AppIconDesk& desk, std::string_view text, std::string_view tail,
                           int limit) {
  std::size_t fits = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = at + character_length(text, at);
    if (text_width(desk, std::string(text.substr(0, next)) + std::string(tail)) > limit) break;
    fits = at = next;
  }
  return fits;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void draw_icon(AppIconDesk& desk, const AppIcon& icon) {
  Display* display = desk.display;
  XClearWindow(display, icon.window);
  Pixmap shown = icon.pressed && icon.select_pixmap ? icon.select_pixmap : icon.pixmap;
  Size size = pixmap_size(display, shown);
  if (shown && size.width > 0) {
    int x = (icon.width - static_cast<int>(size.width)) / 2;
    XCopyArea(display, shown, icon.window, desk.gc, 0, 0, size.width, size.height, x, 0);
  }
  if (desk.look.font_set) {
    XSetForeground(display, desk.gc, desk.look.text);
    const int line_height = desk.look.font_ascent + desk.look.font_descent;
    int y = icon.height - LABEL_GAP - static_cast<int>(icon.label_lines.size()) * line_height +
            desk.look.font_ascent;
    for (const auto& line : icon.label_lines) {
      int x = (icon.width - text_width(desk, line)) / 2;
      Xutf8DrawString(display, icon.window, desk.look.font_set, desk.gc, x, y, line.data(),
                      static_cast<int>(line.size()));
      y += line_height;
    }
  }
}

}  // namespace

std::vector<std::string> desk_label_lines(const AppIconDesk& desk, const std::string& label,
                                          int limit) {
  std::vector<std::string> lines;
  if (!desk.look.font_set) return lines;
  std::string_view rest = label;
  if (rest.size() > LABEL_LAYOUT_BYTES) {
    std::size_t end = LABEL_LAYOUT_BYTES;
    while (end > 0 && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) --end;
    rest = rest.substr(0, end);
  }
  rest = trim_blanks(rest);
  while (!rest.empty()) {
    if (text_width(desk, rest) <= limit) {
      lines.emplace_back(rest);
      break;
    }
    if (lines.size() + 1 == LABEL_LINES) {
      std::string_view kept =
          trim_blanks(rest.substr(0, fitting_length(desk, rest, ELLIPSIS, limit)));
      lines.push_back(std::string(kept) + std::string(ELLIPSIS));
      break;
    }
    std::size_t fits = fitting_length(desk, rest, "", limit);
    // At a blank where one fits, else between characters; a line holds one character at least.
    std::size_t blank = rest.substr(0, fits + 1).rfind(' ');
    std::size_t cut = blank != std::string_view::npos && blank > 0 ? blank
                      : fits > 0                                   ? fits
                                                                   : character_length(rest, 0);
    lines.emplace_back(trim_blanks(rest.substr(0, cut)));
    rest = trim_blanks(rest.substr(cut));
  }
  return lines;
}

void desk_init(AppIconDesk& desk, Display* display, const DeskLook& look) {
  desk.display = display;
  desk.screen = DefaultScreen(display);
  desk.look = look;
  XGCValues values;
  // Otherwise each XCopyArea in draw_icon could send back a GraphicsExpose or NoExpose event.
  values.graphics_exposures = False;
  desk.gc = XCreateGC(display, RootWindow(display, desk.screen), GCGraphicsExposures, &values);
  desk.next_x = DESK_MARGIN;
  desk.next_y = DESK_MARGIN;
  desk.column_width = 0;
}

Window desk_add_icon(AppIconDesk& desk, std::int32_t pos_x, std::int32_t pos_y, Pixmap pixmap,
                     Pixmap select_pixmap, const std::string& label) {
  Display* display = desk.display;
  Size normal = pixmap_size(display, pixmap);
  Size selected = pixmap_size(display, select_pixmap);
  const int box_width = static_cast<int>(std::max(normal.width, selected.width));
  const int box_height = static_cast<int>(std::max(normal.height, selected.height));
  // The cell is as wide as the box and its margin, at least GRID_CELL; the label takes the
  // cell's width but for a little room from the next column's labels.
  const int cell_width = std::max(GRID_CELL, box_width + DESK_MARGIN);
  std::vector<std::string> lines =
      desk_label_lines(desk, label, cell_width - LABEL_SPACING - 2 * LABEL_GAP);
  int widest_line = 0;
  for (const auto& line : lines) widest_line = std::max(widest_line, text_width(desk, line));
  const int line_height = desk.look.font_ascent + desk.look.font_descent;
  int width = std::max({box_width, widest_line + 2 * LABEL_GAP, 16});
  int height = box_height + static_cast<int>(lines.size()) * line_height + 2 * LABEL_GAP;

  // Columns down the left edge of the screen, as on a desktop; a full column starts the next.
  int screen_height = DisplayHeight(display, desk.screen);
  int x = 0;
  int y = 0;
  if (pos_x != APP_ICON_DEFAULT_POSITION && pos_y != APP_ICON_DEFAULT_POSITION) {
    x = pos_x;
    y = pos_y;
  } else {
    int cell_height = height + DESK_MARGIN;
    if (desk.next_y + cell_height > screen_height && desk.next_y > DESK_MARGIN) {
      desk.next_x += desk.column_width;
      desk.next_y = DESK_MARGIN;
      desk.column_width = 0;
    }
    // Centred in its cell, so that a column of icons lines up under their middles.
    x = desk.next_x + (cell_width - DESK_MARGIN - width) / 2;
    y = desk.next_y;
    desk.next_y += cell_height;
    desk.column_width = std::max(desk.column_width, cell_width);
  }

  XSetWindowAttributes attributes;
  attributes.background_pixel = desk.look.background;
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask;
  Window window =
      XCreateWindow(display, RootWindow(display, desk.screen), x, y, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWEventMask, &attributes);
  if (!window) return 0;
  XStoreName(display, window, label.c_str());
  AppIcon icon;
  icon.window = window;
  icon.pixmap = pixmap;
  icon.select_pixmap = select_pixmap;
  icon.label = label;
  icon.label_lines = std::move(lines);
  icon.x = x;
  icon.y = y;
  icon.width = width;
  icon.height = height;
  // Only the icons on the screen are mapped: one past its edges could never be seen, and every
  // window the server maps costs it a walk over the mapped windows beside it, which made the
  // start-up with thousands of icons grow with their square.
  icon.shown = on_screen(display, desk.screen, x, y, width, height);
  if (!wholly_on_screen(display, desk.screen, x, y, width, height)) ++desk.unfit;
  desk.by_window.emplace(window, desk.icons.size());
  desk.icons.push_back(icon);
  if (icon.shown) XMapRaised(display, window);
  return window;
}

// Returns the icon's window on the press that completes a double click, and 0 for everything else,
// events of other windows included.
Window desk_handle_event(AppIconDesk& desk, const XEvent& event) {
  AppIcon* icon = find_window(desk, event.xany.window);
  if (!icon) return 0;
  switch (event.type) {
    case Expose:
      // The count tells how many Expose events still follow; drawing at the last one paints the
      // whole icon once.
      if (event.xexpose.count != 0) return 0;
      draw_icon(desk, *icon);
      if (!icon->announced) {
        // Announced once the server holds the drawing, so a watcher can look at it at once.
        XSync(desk.display, False);
        icon->announced = true;
        std::printf("mapped window=0x%lx label=%s\n", icon->window,
                    quote_text(icon->label).c_str());
        // Standard output is fully buffered when it goes to a pipe, so a watcher would otherwise
        // wait for the line.
        std::fflush(stdout);
      }
      return 0;
    case ButtonPress: {
      if (event.xbutton.button != Button1) return 0;
      // A press elsewhere breaks the pair: quick presses on A, B and A again are three single
      // clicks.
      for (auto& other : desk.icons) {
        if (&other != icon) other.press_counted = false;
      }
      bool is_double =
          icon->press_counted && event.xbutton.time - icon->last_press <= DOUBLE_CLICK_MS;
      icon->pressed = true;
      icon->last_press = event.xbutton.time;
      // A press that completed a pair cannot start another, so four quick presses make two double
      // clicks, at the second and the fourth.
      icon->press_counted = !is_double;
      draw_icon(desk, *icon);
      return is_double ? icon->window : 0;
    }
    // The press grabs the pointer for its window, so the release arrives here even when the
    // pointer has left the icon.
    case ButtonRelease:
      if (event.xbutton.button != Button1) return 0;
      icon->pressed = false;
      draw_icon(desk, *icon);
      return 0;
    default:
      return 0;
  }
}

bool desk_report_due(const AppIconDesk& desk) { return desk.unfit > desk.unfit_reported; }

void desk_report_unfit(AppIconDesk& desk) {
  std::fprintf(stderr, "wmhost: %zu of %zu app icons do not fit on the %dx%d screen\n", desk.unfit,
               desk.icons.size(), DisplayWidth(desk.display, desk.screen),
               DisplayHeight(desk.display, desk.screen));
  desk.unfit_reported = desk.unfit;
}

// The match is exact, and of several icons with one label the first added wins. The pointer leads
// into the icons list, so it should not be kept across desk_add_icon or desk_release.
const AppIcon* desk_find_label(const AppIconDesk& desk, const std::string& label) {
  for (const auto& icon : desk.icons) {
    if (icon.label == label) return &icon;
  }
  return nullptr;
}

bool desk_owns(const AppIconDesk& desk, Window window) { return desk.by_window.count(window) != 0; }

// The first x to the right of all icons, with a margin; icons that were not mapped count too.
// Without icons it is just the margin.
int desk_free_left(const AppIconDesk& desk) {
  int left = 0;
  for (const auto& icon : desk.icons) left = std::max(left, icon.x + icon.width);
  return left + DESK_MARGIN;
}

// Pixmaps are not freed here. The cleared lists and the null GC make a second call do nothing;
// desk_init is needed before icons are added again.
void desk_release(AppIconDesk& desk) {
  for (const auto& icon : desk.icons) XDestroyWindow(desk.display, icon.window);
  desk.icons.clear();
  desk.by_window.clear();
  if (desk.gc) XFreeGC(desk.display, desk.gc);
  desk.gc = nullptr;
}
