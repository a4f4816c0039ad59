#pragma once
// Loading icon files into IconRecords, default icons from the window manager's icon directory.
// Nothing here prints (except the chunk decoder's unused-bytes warning) or ends the process.

#include <cstdio>
#include <memory>

#include "icon_record.h"

// Loads one icon file. Returns a new record owned by the caller, or none.
IconRecord* icon_load_file(const char* path);
// icon_load_file on a stream already open and positioned at the header; the stream stays open.
IconRecord* icon_load_stream(std::FILE* stream);
// icon_load_file of "<path>.info".
IconRecord* icon_load(const char* path);
// The default icon of an IconType code (1..8) from the window manager's icon directory, or none.
// Defined in icon_default.cpp, target support_icon_defaults (it asks the window manager).
IconRecord* icon_load_default(int icon_type);
// Releases a record (not none) and everything it owns.
void icon_free(IconRecord* icon);
// Reads one image (header, then plane data) from a stream; used inside the loader.
IconImage* icon_read_image(std::FILE* stream);

struct IconRecordDeleter {
  void operator()(IconRecord* icon) const {
    if (icon) icon_free(icon);
  }
};
using IconHandle = std::unique_ptr<IconRecord, IconRecordDeleter>;
