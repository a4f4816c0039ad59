#pragma once
// The window-manager part of wmhost: it takes the redirection of the root window's children,
// so that the windows that activated commands open are placed in the free area right of the
// icons, each one step down and right of the one before (a cascade), and their configure
// requests are carried out as asked.

#include <X11/Xlib.h>

#include <set>

#include "tools/wmhost/wmhost_icons.h"

struct WindowPlacer {
  Display* display = nullptr;
  bool managing = false;  // the redirection was granted: no other window manager runs
  int cascade = 0;        // the next window's step in the cascade
  std::set<Window> placed;
};

inline constexpr int CASCADE_STEP = 24;

// Asks for SubstructureRedirect on the root window. False when another client holds it (another
// window manager); the windows are then left to that one.
bool placer_take_root(WindowPlacer& placer, Display* display);
// Handles MapRequest and ConfigureRequest; false for every other event. A window mapped for the
// first time is placed, and "placed window=0x<id> x=<x> y=<y>" goes to stdout.
bool placer_handle_event(WindowPlacer& placer, const AppIconDesk& desk, const XEvent& event);
