#pragma once
// The launcher's process-wide state: set once during start-up, then only read.

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include "support/display/draw_info.h"
#include "support/display/icon_render.h"

// The module window's attributes as start-up read them, which every icon is rendered for; no
// visual when they could not be had.
extern RenderTarget icon_target;
// Key under which each LauncherEntry is saved on its app-icon window.
extern XContext entry_context;
// Pens and font set of the module window; only the background pen is used.
extern DrawInfo draw_info;
// The pixel icons are rendered on: pen BACKGROUND_PEN, or that pen's default colour allocated by
// the launcher when the draw info has fewer pens.
extern unsigned long icon_background;
// "ORVEX_APPICONMSG": the message type of an activation.
extern Atom activation_atom;
// Base of the configured icon names; the empty text when the window manager gives none.
extern const char* icon_directory;
