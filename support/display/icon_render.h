#pragma once
// Rendering icon images into pixmaps.

#include <X11/Xlib.h>

#include <cstdint>

#include "formats/icon/icon_record.h"

// The X colours allocated for one chunky image, kept so that they can be given back.
struct ImageColors {
  unsigned long* pixels;  // or none; owned by the record (malloc)
  std::int32_t num_pixels;
  Colormap colormap;
};

// What a rendering needs to know of its window: its visual, depth and colormap. Asked for once
// with render_target, it serves several renderings for that window (both images of an icon).
struct RenderTarget {
  Window window;
  Visual* visual;  // none when the attributes could not be had
  int depth;
  Colormap colormap;
};

// Asks for window's attributes (one round trip). Returns false, with no visual, when the
// window's attributes cannot be had.
bool render_target(Display* display, Window window, RenderTarget* target);

// Renders image into a new pixmap for window (width/height <= 0: the image's own size) on the
// background pixel. Fetches the icon palette from the window manager once. Returns 0 for none.
Pixmap render_icon_image(Window window, unsigned long background, const IconImage* image, int width,
                         int height, ImageColors* colors);
// render_icon_image for target's window, with the attributes target holds instead of asking for
// them again. A target without a visual gives none, as a window whose attributes fail does.
Pixmap render_icon_image_on(const RenderTarget& target, unsigned long background,
                            const IconImage* image, int width, int height, ImageColors* colors);
// The two pixmaps of an icon: its normal and its selected image.
struct IconPixmaps {
  Pixmap normal;
  Pixmap selected;
};
// Renders an icon's image and select_image (either may be none) for target's window, each as
// render_icon_image_on would with colors and select_colors, then waits for the server once
// (XSync): when this returns both pixmaps exist at the server, and one that the server refused
// is 0, with its record's colours given back.
IconPixmaps render_icon_pair_on(const RenderTarget& target, unsigned long background,
                                const IconImage* image, const IconImage* select_image, int width,
                                int height, ImageColors* colors, ImageColors* select_colors);
// render_icon_pair_on, except that an icon whose colour images (image, select_image) this display
// would show farther from their own colours than the planar images (planar, planar_select, either
// may be none) show them on the window manager's palette is drawn from the planar images: a
// colour icon never looks worse than its planar form. The records are then left as they are.
IconPixmaps render_icon_pair_closest_on(const RenderTarget& target, unsigned long background,
                                        const IconImage* image, const IconImage* select_image,
                                        const IconImage* planar, const IconImage* planar_select,
                                        int width, int height, ImageColors* colors,
                                        ImageColors* select_colors);
// The choice render_icon_pair_closest_on makes: whether the planar images show the icon closer to
// its colour images than those show themselves on target's display. On a palette display the
// colour images' colours must have been prepared (shared_colours_prepare) first. Asks the window
// manager for its palette once.
bool icon_planar_is_closer(const RenderTarget& target, const IconImage* image,
                           const IconImage* select_image, const IconImage* planar,
                           const IconImage* planar_select);
Pixmap image_to_pixmap(Display* display, Window window, GC gc, unsigned long background,
                       const std::uint64_t* palette, int palette_mask, const IconImage* image,
                       int width, int height, ImageColors* colors);
Pixmap image_to_pixmap_on(Display* display, const RenderTarget& target, GC gc,
                          unsigned long background, const std::uint64_t* palette, int palette_mask,
                          const IconImage* image, int width, int height, ImageColors* colors);
// Frees the recorded colours and the array; pixels becomes none.
void free_image_colors(Display* display, ImageColors* colors);
