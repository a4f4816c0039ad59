#pragma once
// The whole iconbake run: options, colour map, pictures, icon file. Returns the exit status after
// printing any failure on the error stream; the icon file goes to the output stream.

#include <cstdio>
#include <span>
#include <string>

#include "formats/ppm/colour_map_lookup.h"
#include "reduction/colour_reduction.h"

struct IconbakeContext {
  std::FILE* in = stdin;  // what "-" and a missing picture name mean; never closed
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::string library_dir = ICONBAKE_DEFAULT_LIBRARY_DIR;
  ReduceOptions reduce;  // seed, limits, search path; the note goes to `err`
};

// args: the arguments after the program name.
int iconbake_run(std::span<const char* const> args, const IconbakeContext& context = {});
