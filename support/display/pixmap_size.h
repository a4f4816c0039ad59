#pragma once
// The size of an icon's pixmaps: the box asked for, bounded by what the icon's images can show.
// Outside its images a pixmap shows nothing but background, so a box far larger than the images
// (a header may say 32767 x 32767 around a 1 x 1 image) must not make the X server hold a pixmap
// of that size. Real icons, whose boxes are their images' size or a little larger, keep their box.

#include <initializer_list>

#include "formats/icon/icon_record.h"

// Room a pixmap keeps beyond its images' far edges, and the most of an image's offset that counts
// towards those edges, per side. Icons lay their boxes out a few pixels around their images; 64
// keeps every such box as it is, and a forged box around a 1 x 1 image costs 65 x 65 pixels.
inline constexpr int PIXMAP_MARGIN = 64;

struct PixmapSize {
  int width;   // above 0: the pixmap's width; 0 or less: the image's own width
  int height;  // likewise
};

// The box width x height (sides of 0 or less stay so: each image's own size) bounded by the
// images' extent: for each side, the largest of the images' sizes plus their offsets (an offset
// counted from 0 up to PIXMAP_MARGIN), plus PIXMAP_MARGIN. Images that are none, or have no
// size, take no part; without any the box is kept.
PixmapSize bounded_pixmap_size(int width, int height,
                               std::initializer_list<const IconImage*> images);
