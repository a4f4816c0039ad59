// iconfrom: any picture (PNG, JPEG, GIF, XPM, ICO, BMP, TIFF, SVG, PPM) as an icon file on
// standard output.
#include <span>

#include "iconfrom_driver.h"

int main(int argc, char** argv) {
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  return iconfrom_run(args);
}
