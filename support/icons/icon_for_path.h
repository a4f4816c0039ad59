#pragma once
// The icon of a file-system object, falling back to the window manager's default icons.

#include "formats/icon/icon_record.h"

// The icon of a file-system object: its own "<path>.info", else the default of its kind.
IconRecord* icon_for_path(const char* path);
