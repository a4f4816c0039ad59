#pragma once
// The whole deskbake run: the installed applications, their icons baked into the icon directory,
// the runicons configuration on the output stream, reports and the summary on the error stream.
// Or, with -launch, one entry started through GIO.

#include <cstdio>
#include <span>
#include <string>

#include "colour_map_lookup.h"
#include "colour_reduction.h"

struct DeskbakeContext {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::string library_dir = ICONBAKE_DEFAULT_LIBRARY_DIR;
  std::string self_path = "deskbake";  // how the configuration's commands call deskbake
  ReduceOptions reduce;
};

// The label as a configuration field: ")" becomes "]", line feeds and carriage returns blanks.
std::string deskbake_label(std::string label);

// args: the arguments after the program name.
int deskbake_run(std::span<const char* const> args, const DeskbakeContext& context = {});
