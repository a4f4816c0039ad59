#pragma once
// The colours of a chunky image: allocated read-only in the window's colormap, their pixel values
// put into the table the pixels are drawn from and recorded in an ImageColors record.

#include <X11/Xlib.h>

#include "support/display/icon_render.h"

// Fills table with the chunky image's own colours, allocated in colormap and recorded in colors.
// Returns false when the rendering has to fail (colours of its own but no record, or no memory
// for the record's array).
// With pending colours sent for this image (image_send_chunky_colours), their replies are taken
// instead of sending the requests again.
struct PendingColours;
bool image_chunky_colours(Display* display, Colormap colormap, const IconImage& image,
                          ImageColors* colors, unsigned long (&table)[256],
                          PendingColours* pending = nullptr);

// One image's colour requests, sent and not yet answered, so that the server works on them while
// the client goes on (an icon's second image is asked for before its first is drawn).
struct PendingColours {
  bool sent;  // requests are out and their replies not collected
  int count;
  Colormap colormap;
  const unsigned char* rgb;
  unsigned int sequences[256];  // of the AllocColor requests
};

// Sends the colour requests image_chunky_colours would send for image when it has colours of its
// own and a record to keep them in; otherwise leaves pending unsent.
void image_send_chunky_colours(Display* display, Colormap colormap, const IconImage& image,
                               const ImageColors* colors, PendingColours* pending);
// For requests sent but never collected (the rendering stopped before its colours): takes the
// replies and frees what was given, as if the requests had never been made; errors are dropped,
// since a rendering that stops early asks for nothing.
void image_discard_colours(Display* display, PendingColours* pending);

// Allocates count (1 to 256) read-only colours in colormap, colour i being rgb[3i], rgb[3i+1],
// rgb[3i+2], each byte widened to 16 bits by repeating it. Every request goes out before the
// first reply is awaited, so the whole set costs one round trip. allocated[i] is set to whether
// colour i was given and pixels[i] to its pixel value (0 when it was not).
void image_alloc_colours(Display* display, Colormap colormap, const unsigned char* rgb, int count,
                         unsigned long* pixels, bool* allocated);
