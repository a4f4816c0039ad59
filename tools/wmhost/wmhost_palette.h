#pragma once
// The icon palette: the colour map's colours allocated on the display, as pixel values.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

// The pixel value of every colour of the PPM colour map at path (a name not found is looked for
// in the library directory too, as iconbake does), in file order. A colour that cannot be
// allocated gets the screen's black pixel. False with a reason when the map is unusable; for the
// default map (`is_default`) a missing one says that -map names another.
bool palette_allocate(Display* display, const std::string& path, bool is_default,
                      std::vector<std::uint64_t>& pixels, std::string& error);
