#pragma once
// Pictures for the iconfrom and deskbake tests: RGBA pixels in memory, written by ImageMagick in
// the format asked for, and read back from icon files through icondump.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;  // row by row
  Rgba at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The 16 colours the tests bake with (entry 0, the background, is a mid grey; a power of two,
// as the window manager's palette must be), and a colour map as P3 text.
std::vector<Rgba> picture_test_map();
std::string ppm_text(const std::vector<Rgba>& colours, int max_value = 255);

// The colours of a colour map written as plain P3 text with maximum 255 (the bundled
// system.map), in order.
std::vector<Rgba> read_p3_map(const std::string& path);

// Writes the picture through ImageMagick's convert: "<format>:<path>" names the output,
// `extra` are options placed before it. Throws when convert fails.
std::string write_picture(const TempDir& dir, const std::string& name, const RgbaImage& image,
                          const std::string& format, const std::vector<std::string>& extra = {});

// An SVG of 8^6 copies of a dashed square through nested <use>, in about 1.5 KB: minutes of
// rendering without a limit.
std::string nested_use_svg();

// A P6 picture as written by icondump.
std::optional<RgbaImage> parse_p6(const std::string& bytes);

// The image (1 or 2) of an icon file in the colours of the map, through icondump.
std::optional<RgbaImage> icon_image(const std::string& icon_path, int image,
                                    const std::string& map_path);

// The nearest map entry to a colour by squared distance, lowest index on ties.
int nearest_entry(const std::vector<Rgba>& map, int r, int g, int b);

// A pixel's colour composited over map entry 0 (entry 0 itself when fully transparent): what a
// colour image of a picture with few enough colours shows.
Rgba composited_pixel(const std::vector<Rgba>& map, Rgba pixel);

// What a pixel shows in a planar image: its composited colour reduced to the nearest entry.
Rgba expected_pixel(const std::vector<Rgba>& map, Rgba pixel);
