#pragma once
// How far a rendering's colours are from a colour image's own: sums of ΔE76 (CIE Lab) over the
// image's opaque pixels, so that a colour rendering and a planar one of the same icon compare.

#include <cstdint>

#include "formats/icon/icon_record.h"
#include "palette/lab_colour.h"

// lab_from_srgb, remembered in a cache of fixed size: a desktop asks for the same colours over
// and over.
LabColour colour_lab(const std::uint8_t rgb[3]);

// The colour each palette index of chunky shows on the display, 3 bytes per index.
using ShownColours = std::uint8_t[256][3];

// Lab of each of a chunky image's colours; opaque[i] is false for the transparent index and for
// indices without a colour.
struct ImageLab {
  LabColour lab[256];
  bool opaque[256];
};
void image_lab(const IconImage& chunky, ImageLab& out);

// The sum over chunky's opaque pixels (image: its image_lab) of the distance between their
// colour and shown[index].
double chunky_rendering_error(const IconImage& chunky, const ImageLab& image,
                              const ShownColours& shown);

// The sum over chunky's opaque pixels of the distance between their colour and the colour that
// planar's pixel at the same place shows (palette_shown[index AND palette_mask]); -1 when the
// two images differ in size, for then they cannot be compared pixel by pixel.
double planar_rendering_error(const IconImage& chunky, const ImageLab& image,
                              const IconImage& planar, const ShownColours& palette_shown,
                              int palette_mask);

// A floor of planar_rendering_error for every planar image of chunky's size: the sum over
// chunky's opaque pixels of the distance between their colour and the nearest of the first
// palette_mask + 1 (at most 256) colours of palette_shown. The same pair distances, so that no
// planar image comes out below it; -1 without a palette.
double planar_rendering_error_floor(const IconImage& chunky, const ImageLab& image,
                                    const ShownColours& palette_shown, int palette_mask);
