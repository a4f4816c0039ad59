#pragma once
// The command line of iconbake: options by prefix, the type-name table, picture names.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/icon/icon_format.h"
#include "formats/ppm/colour_map_lookup.h"

inline constexpr const char* ICONBAKE_USAGE =
    "usage:  iconbake [-type icontype][-floyd|-fs] [-map mapfile] [ppmfile] [ppmfile]\n";

struct IconbakeOptions {
  bool dither = false;
  std::string map_name = ORVEX_DEFAULT_COLOUR_MAP;
  IconType type = ICON_PROJECT;
  std::vector<std::string> pictures;  // every name after the options, however many
};

enum class OptionsStatus { ok, usage, unknown_type };

// The first row whose name the value is a prefix of, at least min_length long; 0 when none.
int match_icon_type(std::string_view value);

enum class BakeOptionTake { taken, not_shared, usage, unknown_type };

// The options every baking tool shares with iconbake: when args[i] is a prefix of -fs, -floyd,
// -nofs, -nofloyd, -map or -type (the first in that order wins), applies it and moves i onto its
// value. not_shared: args[i] is none of them, and nothing changed.
BakeOptionTake take_bake_option(std::span<const char* const> args, std::size_t& i, bool& dither,
                                std::string& map_name, IconType& type);

// Parses the arguments after the program name.
OptionsStatus parse_iconbake_options(std::span<const char* const> args, IconbakeOptions& options);

// "Unknown icon type." and the table's names, one line each.
std::string icon_type_listing();
