#pragma once
// Finding the colour map: the name as given, then in the window manager's library directory.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "formats/ppm/ppm_reader.h"

// The window manager's directory, ending in "/": the build's one setting, ORVEX_LIBRARY_DIR.
#ifndef ICONBAKE_LIBRARY_DIR
#error "ICONBAKE_LIBRARY_DIR must be defined by the build"
#endif

inline constexpr const char* ICONBAKE_DEFAULT_LIBRARY_DIR = ICONBAKE_LIBRARY_DIR;

// The colour map every program uses when none is named (a literal, for texts built with it).
#define ORVEX_DEFAULT_COLOUR_MAP "system.map"

// What a colour map of width or height 0 is called, by every program that reads one.
#define ORVEX_NULL_COLOUR_MAP "null colormap??"
inline constexpr const char* NULL_COLOUR_MAP = ORVEX_NULL_COLOUR_MAP;
inline constexpr const char* NULL_COLOUR_MAP_LINE = ORVEX_NULL_COLOUR_MAP "\n";

// The directory (ending in "/") followed by the name; none when it cannot be allocated.
std::optional<std::string> library_path(std::string_view directory, std::string_view name);

enum class LookupStatus { ok, not_found, out_of_memory };

struct ColourMapStream {
  std::FILE* stream = nullptr;  // the standard input when the name is "-"
  LookupStatus status = LookupStatus::ok;
  int error = 0;  // errno of the last attempt when not found
};

// Opens a file for reading: the stream, or none with `error` set.
using ColourMapOpener = std::FILE* (*)(const char* path, int& error);

// The colour map the tools read when no -map names one (iconbake has its own default).
inline constexpr const char* COLOUR_MAP_DEFAULT_NAME = ORVEX_DEFAULT_COLOUR_MAP;

// Why a tool could not open the colour map `name`, for its message: `reason` (the text for the
// last attempt's error), then where it looked (the working folder and `library_dir` for a name
// that does not begin with "/") and, for the tool's default map (`is_default`), that -map names
// another.
std::string colour_map_missing_reason(std::string reason, std::string_view name,
                                      std::string_view library_dir, bool is_default);

// "-" is the given standard input; a name that cannot be opened and does not begin with "/" is
// tried again in the library directory. Files are opened by `opener` (none: std::fopen).
ColourMapStream open_colour_map(std::string_view name, std::FILE* standard_input,
                                std::string_view library_dir, ColourMapOpener opener = nullptr);

enum class ColourMapStatus {
  ok,
  not_found,      // see ColourMapRead::error
  out_of_memory,  // for the lookup's path
  unreadable,     // see ColourMapRead::ppm (out_of_memory for the map's pixels)
  empty,          // width or height 0 (NULL_COLOUR_MAP)
};

struct ColourMapRead {
  ColourMapStatus status = ColourMapStatus::ok;
  int error = 0;  // errno of the last attempt to open it
  PpmStatus ppm = PpmStatus::ok;
};

// The one way every program takes a colour map: found as open_colour_map finds it, read and
// checked whole by read_colour_map (its first COLOUR_MAP_KEPT_PIXELS pixels kept), and refused
// when it has no pixels. A stream opened here is closed again; the standard input stays open.
ColourMapRead read_named_colour_map(std::string_view name, std::FILE* standard_input,
                                    std::string_view library_dir, ColourMapOpener opener,
                                    const PpmLimits& limits, PpmPicture& map);
