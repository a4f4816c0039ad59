#pragma once
// The icon of one configuration line, loaded with the planar images its colour images replaced,
// so that the rendering can fall back on them.

#include <cstddef>
#include <memory>

#include "formats/icon/icon_loader.h"

struct IconImageDeleter {
  void operator()(IconImage* image) const;
};
using IconImageHandle = std::unique_ptr<IconImage, IconImageDeleter>;

struct LineIcon {
  IconHandle icon;            // none when neither the named nor the default icon loads
  IconImageHandle planar[2];  // the planar normal and selected images, or none
  // Whether the planar images are the ones drawn, once that is decided ahead of the line
  // (-1: not yet).
  int planar_drawn = -1;
};

// The icon named relative to the icon directory, or, when the name is empty or does not load,
// the default "tool" icon.
LineIcon load_line_icon(const char* icon_name);

// Icons loaded ahead of their lines (the desktop's palette is planned from them) are kept for
// the line that names them, so that no icon is read twice: the first load_line_icon of the name
// takes it. At most KEPT_ICON_BYTES_MAX bytes of images are kept; past that, none, and line is
// dropped (its line loads it again). The kept icon stays where it is until its line takes it.
inline constexpr std::size_t KEPT_ICON_BYTES_MAX = 32u << 20;
LineIcon* keep_line_icon(const char* icon_name, LineIcon&& line);
// Drops the kept icons no line took.
void drop_kept_line_icons();
