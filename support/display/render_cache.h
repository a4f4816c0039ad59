#pragma once
// What render_icon_image keeps for the life of the process, readable for inspection.

#include <X11/Xlib.h>

#include <cstdint>

GC render_cache_gc();
const std::uint64_t* render_cache_palette();
int render_cache_palette_mask();
// Forgets the palette and frees the GC, as before the first call. For tests that render in one
// process against several servers or scripts.
void render_cache_reset();
