#pragma once
// image_to_pixmap with a chosen way of storing the pixels, so that both ways can be compared.
// With a target, its attributes are used instead of asking for window's.

#include "display/icon_render.h"
#include "display/image_pixels.h"

Pixmap image_to_pixmap_mode(Display* display, Window window, GC gc, unsigned long background,
                            const std::uint64_t* palette, int palette_mask, const IconImage* image,
                            int width, int height, ImageColors* colors, PixelStoreMode mode,
                            const RenderTarget* target = nullptr);
