#include <algorithm>

#include "support/display/pixmap_size.h"

namespace {

// How far into the pixmap an image of this size at this offset reaches, the offset counted only
// up to the margin: an image drawn further in shows nothing a forged box could not show anyway.
int image_reach(int offset, int size) { return std::clamp(offset, 0, PIXMAP_MARGIN) + size; }

int bounded_side(int asked, int reach) {
  if (asked <= 0 || reach <= 0) return asked;
  return std::min(asked, reach + PIXMAP_MARGIN);
}

}  // namespace

PixmapSize bounded_pixmap_size(int width, int height,
                               std::initializer_list<const IconImage*> images) {
  int reach_x = 0;
  int reach_y = 0;
  for (const IconImage* image : images) {
    if (!image || image->img_width <= 0 || image->img_height <= 0) continue;
    reach_x = std::max(reach_x, image_reach(image->img_left, image->img_width));
    reach_y = std::max(reach_y, image_reach(image->img_top, image->img_height));
  }
  return {bounded_side(width, reach_x), bounded_side(height, reach_y)};
}
