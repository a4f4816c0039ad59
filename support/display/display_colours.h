#pragma once
// The colours chunky images are drawn with, shared by every image of the process.
//
// TrueColor visuals: a colour's pixel value follows from the visual's masks and bits per channel,
// exactly the value the server's AllocColor would give; nothing is asked for and nothing is held.
//
// Every other visual (PseudoColor, GrayScale, StaticColor, StaticGray, and DirectColor, whose
// channel cells hold whatever clients stored in them, not a ramp): each distinct colour is
// allocated once per process and colormap, the requests of a batch sent together, and every
// image that draws with it holds one use; the cell is given back when the last use goes. A
// colour the colormap cannot take gets the nearest colour the colormap holds (its cells read
// once), never pixel 0 for want of a cell. While a plan (shared_colours_plan) has cells, no
// further cells are taken: a colour outside the plan takes the nearest planned colour.

#include <X11/Xlib.h>

#include <cstdint>
#include <span>

// True for TrueColor.
bool visual_computes_pixels(const Visual* visual);

// The pixel value of an 8-bit colour on a TrueColor visual; shown (when given)
// receives the colour that pixel shows, 8 bits per channel.
unsigned long computed_pixel(const Visual* visual, const std::uint8_t rgb[3],
                             std::uint8_t shown[3] = nullptr);
// The colour a pixel value shows on such a visual.
void computed_colour(const Visual* visual, unsigned long pixel, std::uint8_t shown[3]);
// Whether visual computes pixels that show every 8-bit colour as it is (a 24-bit TrueColor
// visual does): nothing drawn on it can come closer to an image's own colours.
bool visual_shows_every_colour(const Visual* visual);

// One colour table of a batch: count colours of 3 bytes; entry skip (or -1) is left out.
struct ColourTable {
  const std::uint8_t* rgb;
  int count;
  int skip;
};

// Gives every colour of the tables a pixel in colormap's shared set, asking the server for the
// new ones in one batch, tables and colours in order. Colours the server refuses for another
// reason than a full colormap are asked again through Xlib (its error handler sees them) and
// stay without a pixel. Nothing is held until shared_colours_take.
// visual is the colormap's (none: the screen's default visual); the size of its map bounds the
// cells read when the colormap is full.
void shared_colours_prepare(Display* display, Colormap colormap,
                            std::span<const ColourTable> tables, const Visual* visual = nullptr);
// Takes one use of the pixel of rgb (prepared before); false when it has none.
bool shared_colour_take(Display* display, Colormap colormap, const std::uint8_t rgb[3],
                        unsigned long* pixel);
// The pixel rgb was prepared with and the colour it shows, without taking a use; false when it
// has none.
bool shared_colour_lookup(Display* display, Colormap colormap, const std::uint8_t rgb[3],
                          unsigned long* pixel, std::uint8_t shown[3]);
// Gives back one use of each pixel. Returns how many of them were not this set's (the caller
// frees those itself).
int shared_colours_give_back(Display* display, Colormap colormap, unsigned long* pixels, int count);
// Gives back the cells prepared that no image took.
void shared_colours_drop_unused(Display* display, Colormap colormap);
// The colour a pixel of the shared set shows; false when the set does not know it.
bool shared_colour_shown(Display* display, Colormap colormap, unsigned long pixel,
                         std::uint8_t shown[3]);

// Allocates the count colours of rgb (one batch) as the colormap's plan: colours prepared later
// are given the nearest planned colour instead of cells of their own. The planned cells are held,
// used or not, until shared_colours_settle_plan; from then on each goes with its last use, as any
// other. Returns the number of cells the plan holds.
int shared_colours_plan(Display* display, Colormap colormap, const std::uint8_t* rgb, int count,
                        const Visual* visual = nullptr);
// Gives back the planned cells no image uses (the caller flushes), and lets the others go with
// their last use.
void shared_colours_settle_plan(Display* display, Colormap colormap);

// How many more read-write cells colormap could give now, up to limit (one round trip; the cells
// are given back at once, in a request the caller's next flush sends).
int colormap_free_cells(Display* display, Colormap colormap, int limit);
