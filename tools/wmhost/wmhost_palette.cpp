#include <memory>

#include "ppm_colours.h"
#include "wmhost_palette.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Larger maps are refused: a palette is a handful of colours, not a picture.
constexpr long MAP_MAX_PIXELS = 65536;

}  // namespace

bool palette_allocate(Display* display, const std::string& path, std::vector<std::uint64_t>& pixels,
                      std::string& error) {
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  PpmColoursFault fault;
  auto colours = read_ppm_colours(in.get(), MAP_MAX_PIXELS, MAP_MAX_PIXELS, &fault);
  switch (fault) {
    case PpmColoursFault::NONE:
      break;
    case PpmColoursFault::NOT_PPM:
      error = path + " is not a PPM picture";
      return false;
    case PpmColoursFault::BAD_HEADER:
      error = path + ": bad PPM header";
      return false;
    case PpmColoursFault::BAD_DATA:
      error = path + ": PPM data ends early or is out of range";
      return false;
  }
  int screen = DefaultScreen(display);
  Colormap colormap = DefaultColormap(display, screen);
  auto wide = [&](std::uint16_t sample) {
    return static_cast<unsigned short>(sample * 65535L / colours->max_value);
  };
  pixels.clear();
  for (long i = 0; i < colours->count(); ++i) {
    XColor color{};
    color.red = wide(colours->samples[3 * i]);
    color.green = wide(colours->samples[3 * i + 1]);
    color.blue = wide(colours->samples[3 * i + 2]);
    color.flags = DoRed | DoGreen | DoBlue;
    pixels.push_back(XAllocColor(display, colormap, &color) ? color.pixel
                                                            : BlackPixel(display, screen));
  }
  return true;
}
