#pragma once
// One configured icon: the colours its images were rendered with and the command it runs.

#include "display/icon_render.h"

// Allocated in one block with the command text right behind the record; never released.
struct LauncherEntry {
  ImageColors normal_colors;
  ImageColors select_colors;
  char* command;  // zero-terminated, inside the entry's own block
};

// Loads, renders and puts on the desktop the icon of one configuration line, and saves its entry
// under the new app-icon window. Declared for the parser in config_parser.h.
void add_launcher_entry(const char* label, const char* icon_name, const char* command);
