/*
 * Loads a palette through the shared colour map reader, turns each way it can fail into a message,
 * and stores the samples as bytes. The map is written only after a successful read, so a failure
 * leaves it as it was.
 */
#include <cstring>

#include "formats/ppm/colour_map_lookup.h"
#include "formats/ppm/ppm_reader.h"
#include "tools/common/outside_file.h"
#include "tools/icondump/colour_map.h"

bool load_colour_map(const std::string& name, ColourMap& map, std::string& error) {
  PpmPicture colours;
  const ColourMapRead read = read_named_colour_map(name, stdin, ICONBAKE_DEFAULT_LIBRARY_DIR,
                                                   outside_file_stream, {}, colours);
  switch (read.status) {
    case ColourMapStatus::ok:
      break;
    case ColourMapStatus::not_found:
      error =
          name + ": " +
          colour_map_missing_reason(outside_file_message(read.error), name,
                                    ICONBAKE_DEFAULT_LIBRARY_DIR, name == COLOUR_MAP_DEFAULT_NAME);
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
  // Must precede the copy, since larger samples do not fit an unsigned char. A smaller maximum
  // such as 15 is kept, so samples must be read against map.max_value.
  if (colours.max_value > 255) rescale_colour_map(colours, 255, nullptr);
  map.max_value = colours.max_value;
  map.rgb.assign(colours.samples.begin(), colours.samples.end());
  return true;
}
