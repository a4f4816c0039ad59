#pragma once
// The default icons, from the window manager's icon directory (asked for once over the pipe).

#include "formats/icon/icon_record.h"

// The default icon of an IconType code (1..8) from the window manager's icon directory, or none.
IconRecord* icon_load_default(int icon_type);
