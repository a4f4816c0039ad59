#pragma once
// The command line of iconfrom: iconbake's options (same names, same order, same type table)
// plus the size, the selected look and the colour images, read by the tools' one rule
// (tool_options.h).

#include <span>
#include <string>

#include "tools/common/tool_options.h"
#include "tools/picture_icons/picture_bake.h"

inline constexpr const char* ICONFROM_USAGE =
    "usage:  iconfrom [-type icontype] [-floyd|-fs] [-map mapfile] [-size N] "
    "[-selected file|none] [-planar] [-colours N] picture\n"
    "        iconfrom --help | --version\n";

// iconfrom's options are one bake request: the picture, the selected look, the size (64 unless
// -size is given), the map.
using IconfromOptions = PictureBakeRequest;

// Parses the arguments after the program name: options, then exactly one picture name.
ToolParseResult parse_iconfrom_options(std::span<const char* const> args, IconfromOptions& options);
