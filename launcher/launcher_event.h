#pragma once
#include <X11/Xlib.h>

#include <cstdint>

// The launcher's event handler: an activation ClientMessage for a window that has an entry runs
// that entry's command; every other event is ignored.
void launcher_event(XEvent* event, std::uint64_t event_word);
