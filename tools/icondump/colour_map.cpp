#include <cstring>

#include "formats/ppm/colour_map_lookup.h"
#include "formats/ppm/ppm_reader.h"
#include "tools/common/outside_file.h"
#include "tools/icondump/colour_map.h"

namespace {

unsigned char scale(unsigned sample, unsigned max_value) {
  if (max_value <= 255) return static_cast<unsigned char>(sample);
  return static_cast<unsigned char>((sample * 255 + max_value / 2) / max_value);
}

}  // namespace

bool load_colour_map(const std::string& name, ColourMap& map, std::string& error) {
  PpmPicture colours;
  const ColourMapRead read = read_named_colour_map(name, stdin, ICONBAKE_DEFAULT_LIBRARY_DIR,
                                                   outside_file_stream, {}, colours);
  switch (read.status) {
    case ColourMapStatus::ok:
      break;
    case ColourMapStatus::not_found:
      error = name + ": " + outside_file_message(read.error);
      return false;
    case ColourMapStatus::out_of_memory:
      error = "out of memory";
      return false;
    case ColourMapStatus::unreadable:
    case ColourMapStatus::empty:
      error =
          read.ppm == PpmStatus::out_of_memory ? "out of memory" : name + ": not a PPM colour map";
      return false;
  }
  map.max_value = colours.max_value <= 255 ? colours.max_value : 255;
  map.rgb.clear();
  map.rgb.reserve(colours.samples.size());
  for (std::uint16_t sample : colours.samples) map.rgb.push_back(scale(sample, colours.max_value));
  return true;
}
