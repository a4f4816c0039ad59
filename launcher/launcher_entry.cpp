#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "formats/icon/icon_format.h"
#include "formats/icon/icon_loader.h"
#include "launcher/config_parser.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_fatal.h"
#include "launcher/launcher_state.h"
#include "launcher/line_icon.h"
#include "support/display/display_connection.h"
#include "support/icons/icon_default.h"
#include "support/module/module_commands.h"
#include "support/module/module_connection.h"

namespace {

LauncherEntry* new_entry(const char* command) {
  std::size_t length = std::strlen(command);
  void* block = ::operator new(sizeof(LauncherEntry) + length + 1, std::nothrow);
  if (!block) launcher_out_of_memory();
  auto* entry = new (block) LauncherEntry{};
  entry->command = static_cast<char*>(block) + sizeof(LauncherEntry);
  std::memcpy(entry->command, command, length + 1);
  return entry;
}

void delete_entry(LauncherEntry* entry) {
  entry->~LauncherEntry();
  ::operator delete(static_cast<void*>(entry), std::nothrow);
}

}  // namespace

void add_launcher_entry(const char* label, const char* icon_name, const char* command) {
  LauncherEntry* entry = new_entry(command);

  LineIcon line = load_line_icon(icon_name);
  if (!line.icon) {
    module_message(module_window, "Failed to load icon");
    module_quit(0);
  }
  IconHandle& icon = line.icon;

  // Every icon is rendered for the module window, whose attributes start-up read (asked again
  // only where that failed): an icon's requests then go out in one flush. The rendering ends
  // with the XSync the window manager needs: it draws the pixmaps through its own connection,
  // so they must exist first.
  Display* display = get_display();
  RenderTarget target = icon_target;
  if (!target.visual) render_target(display, module_window, &target);
  // An icon its colour images would show worse on this display than its planar images is
  // drawn from those (decided while the desktop's palette was planned, or now).
  const bool decided = line.planar_drawn >= 0;
  const bool planar_drawn = line.planar_drawn > 0;
  const IconPixmaps pixmaps =
      decided ? render_icon_pair_on(
                    target, icon_background, planar_drawn ? line.planar[0].get() : icon->image,
                    planar_drawn ? line.planar[1].get() : icon->select_image, icon->box_width,
                    icon->box_height, &entry->normal_colors, &entry->select_colors)
              : render_icon_pair_closest_on(target, icon_background, icon->image,
                                            icon->select_image, line.planar[0].get(),
                                            line.planar[1].get(), icon->box_width, icon->box_height,
                                            &entry->normal_colors, &entry->select_colors);
  const Pixmap pixmap = pixmaps.normal;
  const Pixmap select_pixmap = pixmaps.selected;
  line = LineIcon{};

  std::uint64_t window =
      module_add_app_icon(module_window, APP_ICON_DEFAULT_POSITION, APP_ICON_DEFAULT_POSITION,
                          label, pixmap, select_pixmap, 0);
  if (window == 0) {
    // Refused: no icon shows the pixmaps and nothing can activate the entry, so all of it goes.
    if (pixmap) XFreePixmap(display, pixmap);
    if (select_pixmap) XFreePixmap(display, select_pixmap);
    free_image_colors(display, &entry->normal_colors);
    free_image_colors(display, &entry->select_colors);
    delete_entry(entry);
    // The event loop reads only the pipe: without a flush these requests could wait for good.
    XFlush(display);
    return;
  }
  XSaveContext(display, static_cast<XID>(window), entry_context, reinterpret_cast<XPointer>(entry));
}
