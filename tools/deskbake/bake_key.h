#pragma once
// What an icon's bytes depend on, as one key: a run that finds the same key as the run before
// keeps the icon that run wrote. The key is a SHA-256 digest of the run's settings (every option
// that changes the bytes, the colour map's samples, deskbake's version) and the picture file's
// identity: its path, size, modification time in nanoseconds and inode. The picture itself is
// not read: any tool that changes a file changes its size or time, and a file put in its place
// has another inode.

#include <string>

#include "formats/ppm/ppm_picture.h"
#include "tools/deskbake/deskbake_options.h"

// The run's part of every key. An option that changes what is baked must be part of it.
std::string bake_settings_text(const DeskbakeOptions& options, const PpmPicture& colormap);

// The key of one icon; "" when the picture cannot be examined (the icon is then baked).
std::string bake_key(const std::string& settings, const std::string& picture);
