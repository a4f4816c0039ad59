// runicons: a window-manager module that puts one application icon on the desktop for every
// line of its configuration text and runs the line's command when the icon is activated.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/program_name.h"
#include "launcher/config_parser.h"
#include "launcher/desktop_palette.h"
#include "launcher/launcher_event.h"
#include "launcher/launcher_state.h"
#include "support/display/display_connection.h"
#include "support/display/draw_info.h"
#include "support/display/pen_colours.h"
#include "support/module/module_commands.h"
#include "support/module/module_connection.h"

namespace {

// The shell commands started later must not inherit the window-manager pipes or the X
// connection: they would keep them open after the launcher has gone.
void keep_from_commands(int fd) {
  if (fd < 0) return;
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Pen BACKGROUND_PEN when the draw info has it; otherwise that pen's default colour, allocated
// here, so that no pen beyond num_pens is ever read.
unsigned long background_pixel(Display* display, Colormap colormap) {
  if (draw_info.pens && draw_info.num_pens > BACKGROUND_PEN) return draw_info.pens[BACKGROUND_PEN];
  return alloc_default_pen(display, BACKGROUND_PEN, colormap);
}

}  // namespace

int main(int argc, char** argv) {
  // module_start also takes argument 0 as program_name, the prefix of every message.
  const char* config = module_start(argc, argv);
  keep_from_commands(module_read_descriptor());
  keep_from_commands(module_write_descriptor());

  Display* display = get_display();
  if (!display) {
    std::fprintf(stderr, "%s: cannot connect to X server %s\n", program_name,
                 XDisplayName(nullptr));
    return 1;
  }
  keep_from_commands(ConnectionNumber(display));
  if (!config) return 0;

  entry_context = XrmUniqueQuark();

  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, static_cast<Window>(module_window), &attributes)) {
    icon_target = RenderTarget{static_cast<Window>(module_window), attributes.visual,
                               attributes.depth, attributes.colormap};
  }
  init_draw_info(&draw_info, display, static_cast<Window>(module_window), attributes.colormap, 0);
  icon_background = background_pixel(display, attributes.colormap);

  activation_atom = XInternAtom(display, "ORVEX_APPICONMSG", False);

  if (auto directory = module_icon_dir()) icon_directory = directory.release();

  module_set_handler(0, launcher_event);

  plan_desktop_palette(display, attributes, config);
  parse_config_text(config);
  settle_desktop_palette(display, attributes);

  module_event_loop();
  return 0;
}
