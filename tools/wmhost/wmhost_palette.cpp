/*
 * Loads a PPM colour map and allocates each of its pixels in the default colormap of the display's
 * default screen. Opening, reading and checking all come before the first allocation, so every
 * failure returns with a reason in error and leaves pixels untouched.
 */
#include <cstring>
#include <memory>

#include "common/raii_deleters.h"
#include "formats/ppm/colour_map_lookup.h"
#include "formats/ppm/ppm_reader.h"
#include "tools/wmhost/wmhost_palette.h"

namespace {

// Larger maps are refused: a palette is a handful of colours, not a picture.
constexpr std::size_t MAP_MAX_PIXELS = 65536;

}  // namespace

bool palette_allocate(Display* display, const std::string& path, bool is_default,
                      std::vector<std::uint64_t>& pixels, std::string& error) {
  // The module's palette query may come at any time: standard input, perhaps a terminal, is
  // never waited for.
  if (path == "-") {
    error = "-: the colour map cannot come from standard input";
    return false;
  }
  const ColourMapStream found = open_colour_map(path, nullptr, ICONBAKE_DEFAULT_LIBRARY_DIR);
  if (found.status == LookupStatus::out_of_memory) {
    error = path + ": out of memory";
    return false;
  }
  // Takes ownership of the stream, so every return below closes it.
  std::unique_ptr<std::FILE, FileCloser> in(found.stream);
  if (!in) {
    error = path + ": " +
            colour_map_missing_reason(std::strerror(found.error), path,
                                      ICONBAKE_DEFAULT_LIBRARY_DIR, is_default);
    return false;
  }
  // The whole map is the palette, read with iconbake's own reader and capped at MAP_MAX_PIXELS.
  PpmPicture map;
  PpmLimits limits;
  limits.max_pixels = MAP_MAX_PIXELS;
  PpmStatus status = read_ppm(in.get(), map, limits);
  // A picture without pixels can be read successfully but offers no colours, so it is reported as
  // a bad header.
  if (status == PpmStatus::ok && map.pixel_count() == 0) status = PpmStatus::negative_size;
  switch (status) {
    case PpmStatus::ok:
      break;
    case PpmStatus::bad_magic:
      error = path + " is not a PPM picture";
      return false;
    case PpmStatus::negative_size:
    case PpmStatus::bad_max_value:
    case PpmStatus::too_large:
      error = path + ": bad PPM header";
      return false;
    case PpmStatus::truncated:
    case PpmStatus::bad_sample:
      error = path + ": PPM data ends early or is out of range";
      return false;
    case PpmStatus::out_of_memory:
      error = path + ": out of memory";
      return false;
  }
  int screen = DefaultScreen(display);
  Colormap colormap = DefaultColormap(display, screen);
  // Stretches samples from 0..max_value to X's 16-bit range: with a maximum of 255, 128 becomes
  // 32896 and 255 becomes 65535.
  auto wide = [&](std::uint16_t sample) {
    return static_cast<unsigned short>(sample * 65535L / map.max_value);
  };
  pixels.clear();
  for (std::size_t i = 0; i < map.pixel_count(); ++i) {
    XColor color{};
    // Samples lie in red, green, blue triples, so pixel 2 uses samples 6, 7 and 8.
    color.red = wide(map.samples[3 * i]);
    color.green = wide(map.samples[3 * i + 1]);
    color.blue = wide(map.samples[3 * i + 2]);
    color.flags = DoRed | DoGreen | DoBlue;
    // Pushing a pixel even when allocation fails keeps the palette as long as the map, with each
    // index still matching its colour's position.
    pixels.push_back(XAllocColor(display, colormap, &color) ? color.pixel
                                                            : BlackPixel(display, screen));
  }
  return true;
}
