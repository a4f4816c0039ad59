// Runs init_draw_info in a process of its own so that the fatal paths can be watched from
// outside: draw_info_probe WINDOW (read mode). DISPLAY names the server.
#include <cstdio>
#include <cstdlib>

#include "common/program_name.h"
#include "support/display/display_connection.h"
#include "support/display/draw_info.h"

int main(int argc, char** argv) {
  program_name = "draw_info_probe";
  if (argc < 2) return 2;
  Display* display = get_display();
  if (!display) return 3;
  const Window window = std::strtoul(argv[1], nullptr, 0);
  DrawInfo info{};
  init_draw_info(&info, display, window, DefaultColormap(display, DefaultScreen(display)), 0);
  std::printf("version %d pens %d ascent %d\n", info.version, info.num_pens, info.font_ascent);
  free_draw_info(&info, display, DefaultColormap(display, DefaultScreen(display)));
  return 0;
}
