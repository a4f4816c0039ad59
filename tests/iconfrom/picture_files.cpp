/*
 * Makes pictures for tests and works out what an icon should show for them. RGBA pixels go out as
 * a PAM file that convert turns into the wanted format, and an icon comes back as the P6 text
 * icondump prints, parsed into the same pixel type. The expected side blends a pixel over map
 * entry 0 and then picks the nearest entry, so both sides must use the same colour map.
 */
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/iconfrom/picture_files.h"
#include "tests/support/child_process.h"
#include "tests/support/ppm_writer.h"

std::vector<Rgba> picture_test_map() {
  return {{170, 170, 170}, {0, 0, 0},       {255, 255, 255}, {255, 0, 0},
          {0, 255, 0},     {0, 0, 255},     {255, 255, 0},   {0, 255, 255},
          {255, 0, 255},   {85, 85, 85},    {128, 64, 0},    {0, 128, 128},
          {64, 0, 128},    {128, 128, 255}, {255, 128, 128}, {0, 64, 0}};
}

std::string ppm_text(const std::vector<Rgba>& colours, int max_value) {
  // Alpha is dropped. Adding 127 rounds to the nearest step: with a maximum of 15, 128 becomes
  // (1920 + 127) / 255 = 8.
  std::vector<int> samples;
  for (const Rgba& c : colours)
    for (int v : {c.r, c.g, c.b}) samples.push_back((v * max_value + 127) / 255);
  return ppm_p3(static_cast<int>(colours.size()), 1, max_value, samples);
}

std::string write_picture(const TempDir& dir, const std::string& name, const RgbaImage& image,
                          const std::string& format, const std::vector<std::string>& extra) {
  std::string pam = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                    std::to_string(image.height) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  // The header promises four raw bytes a pixel, so pixels must hold exactly width * height
  // entries.
  for (const Rgba& p : image.pixels) {
    pam.push_back(static_cast<char>(p.r));
    pam.push_back(static_cast<char>(p.g));
    pam.push_back(static_cast<char>(p.b));
    pam.push_back(static_cast<char>(p.a));
  }
  const std::string source = dir.write(name + ".pam", pam);
  const std::string target = dir.file(name);
  std::vector<std::string> argv = {"/usr/bin/convert", source};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The prefix fixes the output format whatever extension the name has.
  argv.push_back(format + ":" + target);
  ProgramResult r = run_program(argv);
  if (r.exit_status != 0) throw std::runtime_error("convert failed: " + r.err);
  return target;
}

std::string nested_use_svg() {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"64\" height=\"64\"><defs><path id=\"a0\" d=\"M0,0 L64,0 L64,64 L0,64 Z\" "
      "fill=\"red\" stroke=\"blue\" stroke-width=\"3\" stroke-dasharray=\"0.1\"/>";
  // Each group uses the one below it eight times, so the text grows by eight elements a level
  // while the drawing grows eightfold, to 262,144 paths at a6.
  for (int level = 1; level <= 6; ++level) {
    svg += "<g id=\"a" + std::to_string(level) + "\">";
    for (int k = 0; k < 8; ++k) svg += "<use xlink:href=\"#a" + std::to_string(level - 1) + "\"/>";
    svg += "</g>";
  }
  return svg + "</defs><use xlink:href=\"#a6\"/></svg>\n";
}

std::optional<RgbaImage> parse_p6(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int width = 0, height = 0, max = 0;
  if (!(in >> magic >> width >> height >> max) || magic != "P6" || max != 255) return std::nullopt;
  // Takes just the one whitespace byte after the maximum. Skipping whitespace with >> would also
  // swallow pixel bytes such as 10 or 32.
  in.get();
  RgbaImage image{width, height, {}};
  for (int k = 0; k < width * height; ++k) {
    char c[3];
    if (!in.read(c, 3)) return std::nullopt;
    image.pixels.push_back({static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                            static_cast<std::uint8_t>(c[2]), 255});
  }
  return image;
}

std::optional<RgbaImage> icon_image(const std::string& icon_path, int image,
                                    const std::string& map_path) {
  ProgramResult r = run_program({build_path("tools/icondump/icondump"), "-image",
                                 std::to_string(image), "-map", map_path, icon_path});
  if (r.exit_status != 0) return std::nullopt;
  return parse_p6(r.out);
}

int nearest_entry(const std::vector<Rgba>& map, int r, int g, int b) {
  int best = 0;
  // Negative means no entry has been measured yet. An empty map gives 0, so a caller that indexes
  // with the result needs at least one entry.
  long best_distance = -1;
  for (std::size_t k = 0; k < map.size(); ++k) {
    const long dr = r - map[k].r, dg = g - map[k].g, db = b - map[k].b;
    const long d = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || d < best_distance) {
      best_distance = d;
      best = static_cast<int>(k);
    }
  }
  return best;
}

Rgba composited_pixel(const std::vector<Rgba>& map, Rgba pixel) {
  if (pixel.a == 0) return map[0];
  // Rounded blend: 255 at alpha 128 over 170 gives (32640 + 21590 + 127) / 255 = 213.
  const auto mix = [&](int colour, int background) {
    return static_cast<std::uint8_t>((colour * pixel.a + background * (255 - pixel.a) + 127) / 255);
  };
  return {mix(pixel.r, map[0].r), mix(pixel.g, map[0].g), mix(pixel.b, map[0].b), 255};
}

Rgba expected_pixel(const std::vector<Rgba>& map, Rgba pixel) {
  // Blending must come before the search: in the test map, red at alpha 128 becomes (213, 85, 85),
  // nearest to entry 14, not to the pure red of entry 3.
  const Rgba c = composited_pixel(map, pixel);
  return map[static_cast<std::size_t>(nearest_entry(map, c.r, c.g, c.b))];
}

std::vector<Rgba> read_p3_map(const std::string& path) {
  std::vector<Rgba> colours;
  std::istringstream in(read_file(path));
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  // Samples are kept unscaled, whatever maximum was read. An unreadable header leaves the size 0
  // and the result empty.
  for (int i = 0; i < width * height; ++i) {
    int r = 0, g = 0, b = 0;
    in >> r >> g >> b;
    colours.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                       static_cast<std::uint8_t>(b), 255});
  }
  return colours;
}
