#pragma once
// The command line of icondump, read by the tools' one rule (tool_options.h).

#include <span>
#include <string>

#include "formats/ppm/colour_map_lookup.h"
#include "tools/common/tool_options.h"

inline constexpr const char* ICONDUMP_USAGE =
    "usage:  icondump [-ascii] [-image 1|2] [-map mapfile] file.info\n"
    "        icondump --help | --version\n";

struct IcondumpOptions {
  bool ascii = false;
  int image = 0;  // 0: describe the record (or, with -ascii, image 1)
  std::string map = COLOUR_MAP_DEFAULT_NAME;
  bool map_given = false;
  std::string path;  // "-": standard input
};

// Parses the arguments after the program name: options, then exactly one icon file.
ToolParseResult parse_icondump_options(std::span<const char* const> args, IcondumpOptions& options);
