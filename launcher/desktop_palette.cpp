#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/config_parser.h"
#include "launcher/desktop_palette.h"
#include "launcher/launcher_state.h"
#include "launcher/line_icon.h"
#include "palette/colour_quantizer.h"
#include "support/display/display_colours.h"
#include "support/display/icon_render.h"
#include "support/display/image_colors.h"

namespace {

// Bounds on what planning reads, whatever the configuration: the icons of this many distinct
// names, and this many pixels of each colour image (taken evenly across it).
constexpr std::size_t PLANNED_ICONS_MAX = 1000;
constexpr std::size_t PIXELS_PER_IMAGE_MAX = 256;
// And at most this many pixels in all, taken evenly from those: the plan takes a few
// milliseconds, however many icons the desktop has.
constexpr std::size_t PLANNED_PIXELS_MAX = 8192;

struct Scan {
  std::set<std::string> names;
};

void note_name(const char* icon_name, void* context) {
  auto* scan = static_cast<Scan*>(context);
  if (scan->names.size() < PLANNED_ICONS_MAX) scan->names.insert(icon_name);
}

bool has_own_colours(const IconImage* image) {
  return image && image->img_data && image->img_depth == CHUNKY_IMAGE_DEPTH &&
         chunky_has_palette(*image);
}

// Appends the opaque pixels' colours of a chunky image with colours of its own.
void add_image_colours(const IconImage* image, std::vector<std::uint8_t>& rgb) {
  if (!has_own_colours(image)) return;
  const std::size_t n = chunky_pixel_count(*image);
  const std::size_t step = std::max<std::size_t>(1, n / PIXELS_PER_IMAGE_MAX);
  const int count = chunky_colour_count(*image);
  const int transparent = chunky_has_transparent(*image) ? chunky_transparent_index(*image) : -1;
  const unsigned char* palette = chunky_palette(*image);
  for (std::size_t p = 0; p < n; p += step) {
    const int index = image->img_data[p];
    if (index >= count || index == transparent) continue;
    rgb.insert(rgb.end(), palette + 3 * index, palette + 3 * index + 3);
  }
}

}  // namespace

void plan_desktop_palette(Display* display, const XWindowAttributes& window, const char* config) {
  if (!display || !window.visual || !config) return;
  const int kind = window.visual->c_class;
  if (kind != PseudoColor && kind != GrayScale) return;

  Scan scan;
  scan_config_text(config, note_name, &scan);
  std::vector<std::uint8_t> rgb;
  // The kept icons and their colour tables, which live until their lines take them.
  std::vector<LineIcon*> kept;
  std::vector<ColourTable> kept_tables;
  for (const std::string& name : scan.names) {
    if (name.empty()) continue;
    LineIcon line = load_line_icon(name.c_str());
    if (!line.icon) continue;
    const IconImage* images[2] = {line.icon->image, line.icon->select_image};
    for (const IconImage* image : images) add_image_colours(image, rgb);
    LineIcon* kept_line = keep_line_icon(name.c_str(), std::move(line));
    if (!kept_line) continue;
    kept.push_back(kept_line);
    for (const IconImage* image : images) {
      if (has_own_colours(image)) kept_tables.push_back(image_colour_table(*image));
    }
  }
  if (rgb.empty()) return;
  const std::size_t pixels = rgb.size() / 3;
  if (pixels > PLANNED_PIXELS_MAX) {
    std::vector<std::uint8_t> sample;
    sample.reserve(3 * PLANNED_PIXELS_MAX);
    for (std::size_t k = 0; k < PLANNED_PIXELS_MAX; ++k) {
      const std::size_t p = k * pixels / PLANNED_PIXELS_MAX;
      sample.insert(sample.end(), rgb.begin() + 3 * p, rgb.begin() + 3 * p + 3);
    }
    rgb = std::move(sample);
  }

  // Half of the free cells: the other half stays for the applications people start from here.
  const int free_cells = colormap_free_cells(display, window.colormap, window.visual->map_entries);
  const int cells = std::min(free_cells * 7 / 16, 256);
  if (cells < 2) return;
  QuantizeRequest request;
  request.rgb = rgb;
  request.max_colours = cells;
  ColourImage reduced;
  if (quantize_colour_image(request, reduced) != QuantizeStatus::ok) return;
  const int planned =
      shared_colours_plan(display, window.colormap, reduced.palette.data(),
                          static_cast<int>(reduced.palette.size() / 3), window.visual);
  // The kept icons' colours find their planned cells now, without a request, and whether their
  // planar images are drawn instead is decided: the server is idle meanwhile, and drawing those
  // icons then only looks things up, so that each icon's requests follow each other as closely
  // as a planar icon's do.
  if (planned <= 0) return;
  shared_colours_prepare(display, window.colormap, kept_tables, window.visual);
  if (!icon_target.visual) return;
  for (LineIcon* line : kept) {
    line->planar_drawn =
        icon_planar_is_closer(icon_target, line->icon->image, line->icon->select_image,
                              line->planar[0].get(), line->planar[1].get());
  }
}

void settle_desktop_palette(Display* display, const XWindowAttributes& window) {
  if (!display) return;
  drop_kept_line_icons();
  shared_colours_settle_plan(display, window.colormap);
  // The event loop reads only the pipe: what is given back must not wait for a later request.
  XFlush(display);
}
