#pragma once
// The command line of deskbake: the icon directory, iconfrom's map, size and dithering, the
// theme, the output file, the entries left out; or -launch with a desktop-file ID. Read by the
// tools' one rule (tool_options.h).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/ppm/colour_map_lookup.h"
#include "tools/common/tool_options.h"
#include "tools/picture_icons/picture_bake.h"

inline constexpr int DESKBAKE_MAX_THREADS = 64;

inline constexpr const char* DESKBAKE_USAGE =
    "usage:  deskbake -icondir DIR [-map mapfile] [-size N] [-fs] [-theme NAME] [-threads N]\n"
    "                 [-o FILE] [-exclude CATEGORY|ID,...] [-planar] [-colours N]\n"
    "                 [-desktop NAME[:NAME...]]\n"
    "        deskbake -launch desktop-file-id\n"
    "        deskbake --help | --version\n";

struct DeskbakeOptions {
  std::string icon_dir;
  std::string map_name = COLOUR_MAP_DEFAULT_NAME;
  int size = 64;
  bool size_given = false;
  bool dither = false;
  std::string theme;                   // "": the one the user configured
  int threads = 0;                     // icons baked at once; after parsing at least 1
  std::string launch_id;               // not empty: start this entry instead
  std::string output;                  // "": standard output
  std::vector<std::string> exclude;    // the -exclude lists as given
  bool planar = false;                 // planar images only
  int colours = BAKE_DEFAULT_COLOURS;  // each colour image's palette
  std::optional<std::string> desktop;  // -desktop: the desktops in place of $XDG_CURRENT_DESKTOP
};

// Parses the arguments after the program name; there are no operands.
ToolParseResult parse_deskbake_options(std::span<const char* const> args, DeskbakeOptions& options);
