#pragma once
// The whole iconfrom run: options, colour map, pictures, icon file. Returns the exit status after
// printing any failure on the error stream as "iconfrom: <file>: <reason>"; the icon file goes
// to the output stream, and only when everything before it succeeded.

#include <span>

#include "tools/picture_icons/picture_bake.h"

using IconfromContext = PictureBakeContext;

// args: the arguments after the program name.
int iconfrom_run(std::span<const char* const> args, const IconfromContext& context = {});
