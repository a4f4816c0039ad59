#pragma once
// The icon of one configuration line, loaded with the planar images its colour images replaced,
// so that the rendering can fall back on them.

#include <memory>

#include "formats/icon/icon_loader.h"

struct IconImageDeleter {
  void operator()(IconImage* image) const;
};
using IconImageHandle = std::unique_ptr<IconImage, IconImageDeleter>;

struct LineIcon {
  IconHandle icon;            // none when neither the named nor the default icon loads
  IconImageHandle planar[2];  // the planar normal and selected images, or none
};

// The icon named relative to the icon directory, or, when the name is empty or does not load,
// the default "tool" icon.
LineIcon load_line_icon(const char* icon_name);
