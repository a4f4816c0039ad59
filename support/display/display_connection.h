#pragma once
#include <X11/Xlib.h>

// The process's one display connection, opened on first use from the environment's display.
// A failed open returns none and keeps none, so a later call tries again.
Display* get_display();
