#pragma once
// Which icon theme a run uses: the one asked for with -theme when it is installed, else the one
// the user configured, read in the order the desktop's own tools read it (GTK 3's settings.ini,
// user first, then GTK 2's ~/.gtkrc-2.0, then GSettings where its schema is installed), else
// hicolor.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/deskbake/icon_theme_lookup.h"

// One configured theme name and where it was read.
struct ThemeSetting {
  std::string name;
  std::string source;  // a file, or the GSettings key
};

// Every theme the user configured, in the order they are read (installed or not).
std::vector<ThemeSetting> configured_icon_themes();

// The theme for the run. `requested` is -theme's value ("" for none). Says on `err` which theme
// it chose and why, when that was not simply -theme's installed theme.
std::string choose_icon_theme(const std::string& requested, const IconSearchPaths& paths,
                              std::FILE* err);
