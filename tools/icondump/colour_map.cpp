#include <cstring>
#include <memory>

#include "colour_map.h"
#include "colour_map_lookup.h"
#include "outside_file.h"
#include "ppm_reader.h"
#include "raii_deleters.h"

namespace {

unsigned char scale(unsigned sample, unsigned max_value) {
  if (max_value <= 255) return static_cast<unsigned char>(sample);
  return static_cast<unsigned char>((sample * 255 + max_value / 2) / max_value);
}

}  // namespace

bool load_colour_map(const std::string& name, ColourMap& map, std::string& error) {
  ColourMapStream found =
      open_colour_map(name, stdin, ICONBAKE_DEFAULT_LIBRARY_DIR, outside_file_stream);
  if (found.status == LookupStatus::out_of_memory) {
    error = "out of memory";
    return false;
  }
  if (!found.stream) {
    error =
        name + ": " +
        colour_map_missing_reason(outside_file_message(found.error), name,
                                  ICONBAKE_DEFAULT_LIBRARY_DIR, name == COLOUR_MAP_DEFAULT_NAME);
    return false;
  }
  std::unique_ptr<std::FILE, StreamCloser> in(found.stream);
  PpmPicture colours;
  PpmStatus status = read_colour_map(in.get(), colours);
  if (status == PpmStatus::out_of_memory) {
    error = "out of memory";
    return false;
  }
  if (status != PpmStatus::ok || colours.pixel_count() == 0) {
    error = name + ": not a PPM colour map";
    return false;
  }
  map.max_value = colours.max_value <= 255 ? colours.max_value : 255;
  map.rgb.clear();
  map.rgb.reserve(colours.samples.size());
  for (std::uint16_t sample : colours.samples) map.rgb.push_back(scale(sample, colours.max_value));
  return true;
}
