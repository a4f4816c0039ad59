#pragma once
// The colours of a chunky image: allocated read-only in the window's colormap, their pixel values
// put into the table the pixels are drawn from and recorded in an ImageColors record.

#include <X11/Xlib.h>

#include "display/icon_render.h"

// Fills table with the chunky image's own colours, allocated in colormap and recorded in colors.
// Returns false when the rendering has to fail (colours of its own but no record, or no memory
// for the record's array).
bool image_chunky_colors(Display* display, Colormap colormap, const IconImage& image,
                         ImageColors* colors, unsigned long (&table)[256]);

// Allocates count (1 to 256) read-only colours in colormap, colour i being rgb[3i], rgb[3i+1],
// rgb[3i+2], each byte widened to 16 bits by repeating it. Every request goes out before the
// first reply is awaited, so the whole set costs one round trip. allocated[i] is set to whether
// colour i was given and pixels[i] to its pixel value (0 when it was not).
void image_alloc_colors(Display* display, Colormap colormap, const unsigned char* rgb, int count,
                        unsigned long* pixels, bool* allocated);
