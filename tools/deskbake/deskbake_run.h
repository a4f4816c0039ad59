#pragma once
// The whole deskbake run: the installed applications, their icons baked into the icon directory,
// the runicons configuration on the output stream, reports and the summary on the error stream.
// Or, with -launch, one entry started through GIO.

#include <cstdio>
#include <span>
#include <string>

#include "formats/ppm/colour_map_lookup.h"
#include "reduction/colour_reduction.h"

struct DeskbakeContext {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::string library_dir = ICONBAKE_DEFAULT_LIBRARY_DIR;  // the default icons below "icons"
  std::string build_icon_dir;  // the build's, where those are missing (default_icons_of_build)
  std::string self_path = "deskbake";  // how the configuration's commands call deskbake
  ReduceOptions reduce;
};

// args: the arguments after the program name.
int deskbake_run(std::span<const char* const> args, const DeskbakeContext& context = {});
