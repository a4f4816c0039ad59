#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/raii_deleters.h"
#include "formats/icon/icon_record.h"
#include "support/display/image_colors.h"

ColourTable image_colour_table(const IconImage& image) {
  if (!chunky_has_palette(image)) return {nullptr, 0, -1};
  return {chunky_palette(image), chunky_colour_count(image),
          chunky_has_transparent(image) ? chunky_transparent_index(image) : -1};
}

bool image_chunky_colours(Display* display, const RenderTarget& target, const IconImage& image,
                          ImageColors* colors, unsigned long (&table)[256],
                          unsigned long background) {
  const Colormap colormap = target.colormap;
  if (chunky_has_transparent(image)) table[chunky_transparent_index(image)] = background;
  if (!chunky_has_palette(image)) {
    if (colors) *colors = ImageColors{nullptr, 0, colormap};
    return true;
  }
  // Colours of its own are only drawn when they can be given back later.
  if (!colors) return false;
  const ColourTable own = image_colour_table(image);
  if (visual_computes_pixels(target.visual)) {
    for (int i = 0; i < own.count; ++i) {
      if (i != own.skip) table[i] = computed_pixel(target.visual, own.rgb + 3 * i);
    }
    *colors = ImageColors{nullptr, 0, colormap};
    return true;
  }
  std::unique_ptr<unsigned long, FreeDeleter> pixels(
      static_cast<unsigned long*>(std::malloc(sizeof(unsigned long) * own.count)));
  if (!pixels) {
    *colors = ImageColors{nullptr, 0, colormap};
    return false;
  }
  shared_colours_prepare(display, colormap, {&own, 1}, target.visual);
  // Only colours that have a pixel are recorded: freeing a pixel this client does not hold
  // would draw BadAccess, and that ends the process.
  int recorded = 0;
  for (int i = 0; i < own.count; ++i) {
    if (i == own.skip) continue;
    unsigned long pixel = 0;
    if (!shared_colour_take(display, colormap, own.rgb + 3 * i, &pixel)) continue;
    table[i] = pixel;
    pixels.get()[recorded++] = pixel;
  }
  *colors = ImageColors{pixels.release(), recorded, colormap};
  return true;
}
