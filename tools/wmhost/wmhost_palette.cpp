#include "wmhost_palette.h"

#include "wmhost_ppm.h"

bool palette_allocate(Display* display, const std::string& path, std::vector<std::uint64_t>& pixels,
                      std::string& error) {
  std::vector<WmhostColor> colors;
  if (!wmhost_read_ppm(path, colors, error)) return false;
  int screen = DefaultScreen(display);
  Colormap colormap = DefaultColormap(display, screen);
  pixels.clear();
  for (const auto& c : colors) {
    XColor color{};
    color.red = c.red;
    color.green = c.green;
    color.blue = c.blue;
    color.flags = DoRed | DoGreen | DoBlue;
    pixels.push_back(XAllocColor(display, colormap, &color) ? color.pixel
                                                            : BlackPixel(display, screen));
  }
  return true;
}
