#pragma once
// Whether an icon file loads with the support library's own loader, the one runicons uses: the
// check deskbake makes before it names an icon in the configuration.

#include <string>

bool deskbake_icon_loads(const std::string& path);
