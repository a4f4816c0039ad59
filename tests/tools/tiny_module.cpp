// The smallest real module: greets, registers, asks for the icon directory and palette, puts
// up one app icon (pixmaps of its own: normal filled with palette entry 1, selected with
// entry 0) labelled with its
// configuration text, and answers each activation of that icon with the message
// "activated 0x<window>". It ends when the window manager closes the pipes.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "support/module/module_commands.h"

namespace {

Display* display = nullptr;
Atom activation_atom = 0;
std::uint64_t icon_window = 0;

void on_event(XEvent* event, std::uint64_t) {
  if (event->type != ClientMessage || event->xclient.message_type != activation_atom) return;
  if (event->xclient.window != icon_window) return;
  char text[64];
  std::snprintf(text, sizeof text, "activated 0x%llx",
                static_cast<unsigned long long>(icon_window));
  module_message(module_window, text);
}

}  // namespace

int main(int argc, char** argv) {
  const char* label = module_start(argc, argv);
  display = XOpenDisplay(nullptr);
  if (!display) return 1;
  activation_atom = XInternAtom(display, "ORVEX_APPICONMSG", False);
  module_set_handler(0, on_event);

  auto dir = module_icon_dir();
  ModuleReply palette;
  int palette_length = module_icon_palette(module_window, palette);
  std::uint64_t fill = 0;
  std::uint64_t select_fill = 0;
  if (palette_length >= 16) {
    std::memcpy(&select_fill, palette.get(), sizeof select_fill);
    std::memcpy(&fill, palette.get() + 8, sizeof fill);
  }

  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, module_window, &attributes)) return 1;
  Pixmap pixmap = XCreatePixmap(display, module_window, 32, 24, attributes.depth);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XSetForeground(display, gc, fill);
  XFillRectangle(display, pixmap, gc, 0, 0, 32, 24);
  Pixmap select_pixmap = XCreatePixmap(display, module_window, 32, 24, attributes.depth);
  XSetForeground(display, gc, select_fill);
  XFillRectangle(display, select_pixmap, gc, 0, 0, 32, 24);
  XSync(display, False);

  char text[512];
  std::snprintf(text, sizeof text, "dir=%s palette=%d", dir ? dir.get() : "(none)", palette_length);
  module_message(module_window, text);
  icon_window =
      module_add_app_icon(module_window, APP_ICON_DEFAULT_POSITION, APP_ICON_DEFAULT_POSITION,
                          label ? label : "", pixmap, select_pixmap, 0);
  module_event_loop();
  return 0;
}
