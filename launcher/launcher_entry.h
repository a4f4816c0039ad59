#pragma once
// One configured icon: the colours its images were rendered with and the command it runs.

#include "support/display/icon_render.h"

// Allocated in one block with the command text right behind the record; kept for the life of
// the process once its app icon is on the desktop. add_launcher_entry (config_parser.h) makes it.
struct LauncherEntry {
  ImageColors normal_colors;
  ImageColors select_colors;
  char* command;  // zero-terminated, inside the entry's own block
};
