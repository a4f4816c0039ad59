#pragma once
// The commands a module sends, one operation each.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>

#include "support/module/module_connection.h"

int module_forward_event(std::uint64_t event_word, const XEvent* event);
int module_window_op6(std::uint64_t window);
int module_window_op9(std::uint64_t window);
int module_window_op10(std::uint64_t window);
int module_window_op11(std::uint64_t window);
int module_window_op18(std::uint64_t window, std::int32_t a, std::int32_t b, std::int32_t c);
// Sends the text without its terminating zero.
int module_message(std::uint64_t window, const char* text);
// Returns the new app-icon window id, or 0.
std::uint64_t module_add_app_icon(std::uint64_t window, std::int32_t pos_x, std::int32_t pos_y,
                                  const char* label, std::uint64_t pixmap,
                                  std::uint64_t select_pixmap, std::uint64_t extra);
// The icon directory as a zero-terminated text owned by the caller, or none.
std::unique_ptr<char[]> module_icon_dir();
// Asks for the icon palette. Returns -1 on failure, else the reply's byte length (0 for an empty
// reply, `reply` then none); the reply holds length / 8 host-order 8-byte pixel values.
int module_icon_palette(std::uint64_t window, ModuleReply& reply);
