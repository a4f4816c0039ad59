#pragma once
// Loading icon files into IconRecords (the defaults from the window manager: icon_default.h).
// Nothing here prints (except the chunk decoder's unused-bytes warning) or ends the process.

#include <cstdio>
#include <memory>

#include "formats/icon/icon_record.h"

// Loads one icon file. Returns a new record owned by the caller, or none.
IconRecord* icon_load_file(const char* path);
// icon_load_file on a stream already open and positioned at the header; the stream stays open.
IconRecord* icon_load_stream(std::FILE* stream);
// icon_load_file of "<path>.info".
IconRecord* icon_load(const char* path);
// Releases a record (not none) and everything it owns.
void icon_free(IconRecord* icon);

struct IconRecordDeleter {
  void operator()(IconRecord* icon) const {
    if (icon) icon_free(icon);
  }
};
using IconHandle = std::unique_ptr<IconRecord, IconRecordDeleter>;
