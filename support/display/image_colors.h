#pragma once
// The colours of a chunky image: their pixel values put into the table the pixels are drawn from
// and recorded in an ImageColors record.

#include <X11/Xlib.h>

#include "support/display/display_colours.h"
#include "support/display/icon_render.h"

// Fills table with the chunky image's own colours on target's visual and records the pixels
// the image holds in colors (none on a TrueColor visual, where nothing is held;
// on a palette visual one use of a shared colour per colour, display_colours.h). The transparent
// index, when the image has one, takes background. Returns false when the rendering has to fail
// (colours of its own but no record, or no memory for the record's array).
bool image_chunky_colours(Display* display, const RenderTarget& target, const IconImage& image,
                          ImageColors* colors, unsigned long (&table)[256],
                          unsigned long background);

// The table of image's colours as a batch entry for shared_colours_prepare: its colours without
// the transparent one. Count 0 for an image without colours of its own.
ColourTable image_colour_table(const IconImage& image);
