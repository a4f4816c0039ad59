#pragma once
// The whole iconfrom run: options, colour map, pictures, icon file. Returns the exit status after
// printing any failure on the error stream as "iconfrom: <file>: <reason>"; the icon file goes
// to the output stream, and only when everything before it succeeded.

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "colour_map_lookup.h"
#include "colour_reduction.h"
#include "iconfrom_options.h"
#include "picture_loader.h"
#include "ppm_picture.h"

struct IconfromContext {
  std::FILE* in = stdin;  // what "-" means; never closed
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::string library_dir = ICONBAKE_DEFAULT_LIBRARY_DIR;
  ReduceOptions reduce;  // seed, limits, search path; the note goes to `err`
};

// A failure of one step: the file it concerns ("" for none) and the reason, without a newline.
struct IconfromFailure {
  std::string file;
  std::string reason;
};

// Finds and reads the colour map as iconbake does (library-directory fallback).
std::optional<IconfromFailure> iconfrom_read_colour_map(const std::string& name,
                                                        const IconfromContext& context,
                                                        PpmPicture& colormap);

// Opens ("-": the context's standard input) and loads one picture.
std::optional<IconfromFailure> iconfrom_load_picture(const std::string& name,
                                                     const PictureRequest& request,
                                                     const IconfromContext& context,
                                                     RgbaPicture& picture);

// Bakes the picture (and the selected look the options ask for) into the open stream and checks
// that every byte went out.
std::optional<IconfromFailure> iconfrom_bake(const IconfromOptions& options, PpmPicture& colormap,
                                             const IconfromContext& context, std::FILE* out,
                                             const std::string& out_name);

// args: the arguments after the program name.
int iconfrom_run(std::span<const char* const> args, const IconfromContext& context = {});
