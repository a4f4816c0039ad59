#pragma once
// The command line of iconbake: options by prefix, the type-name table, picture names.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "icons/icon_format.h"

struct IconTypeName {
  const char* type_name;
  int min_length;  // fewest characters a value must have to select the row
  IconType type;
};

// Fixed order: it decides both matching and the listing.
inline constexpr IconTypeName ICON_TYPE_TABLE[8] = {
    {"appicon", 1, ICON_APPICON}, {"device", 2, ICON_DEVICE},   {"disk", 2, ICON_DISK},
    {"drawer", 2, ICON_DRAWER},   {"garbage", 1, ICON_GARBAGE}, {"kick", 1, ICON_KICK},
    {"project", 1, ICON_PROJECT}, {"tool", 1, ICON_TOOL},
};

inline constexpr const char* ICONBAKE_USAGE =
    "usage:  iconbake [-type icontype][-floyd|-fs] [-map mapfile] [ppmfile] [ppmfile]\n";

struct IconbakeOptions {
  bool dither = false;
  std::string map_name = "system.map";
  IconType type = ICON_PROJECT;
  std::vector<std::string> pictures;  // every name after the options, however many
};

enum class OptionsStatus { ok, usage, unknown_type };

// The first row whose name the value is a prefix of, at least min_length long; 0 when none.
int match_icon_type(std::string_view value);

// Parses the arguments after the program name.
OptionsStatus parse_iconbake_options(std::span<const char* const> args, IconbakeOptions& options);

// "Unknown icon type." and the table's names, one line each.
std::string icon_type_listing();
