// iconbake: a colour map and one or two PPM pictures in, an icon file on standard output.
#include <span>

#include "converter/iconbake_driver.h"

int main(int argc, char** argv) {
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  return iconbake_run(args);
}
