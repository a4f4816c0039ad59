#pragma once
// The command line of iconfrom: iconbake's options (same names, same prefix matching, same type
// table) plus the size and the selected look.

#include <span>
#include <string>

#include "icons/icon_format.h"

inline constexpr const char* ICONFROM_USAGE =
    "usage:  iconfrom [-type icontype] [-floyd|-fs] [-map mapfile] [-size N] "
    "[-selected file|none] picture\n";

inline constexpr int ICONFROM_DEFAULT_SIZE = 64;

// How the selected image comes about.
enum class SelectedLook {
  darkened,  // the normal picture, darkened
  none,      // one image only
  picture,   // a second picture
};

struct IconfromOptions {
  bool dither = false;
  std::string map_name = "system.map";
  IconType type = ICON_PROJECT;
  int size = ICONFROM_DEFAULT_SIZE;  // 1 to ICON_IMAGE_MAX_SIDE
  bool size_given = false;
  SelectedLook selected = SelectedLook::darkened;
  std::string selected_name;  // for SelectedLook::picture
  std::string picture;
};

enum class IconfromOptionsStatus { ok, usage, unknown_type };

// Parses the arguments after the program name: options, then exactly one picture name.
IconfromOptionsStatus parse_iconfrom_options(std::span<const char* const> args,
                                             IconfromOptions& options);
