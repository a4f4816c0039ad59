/*
 * Makes icon bytes for the launcher's tests from pictures given as colour indices. For a planar
 * icon the indices are turned into colours and written as PPM files, and iconbake has to find the
 * indices again through the same map. Colour images skip iconbake: their indices and palettes are
 * packed directly into chunks, to be appended to a baked icon.
 */
#include <stdexcept>

#include "tests/icons/icon_bytes_writer.h"
#include "tests/launcher/icon_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/ppm_writer.h"

namespace {

std::string picture_ppm(const IndexPicture& picture, const std::vector<Rgb>& map) {
  std::vector<Rgb> pixels;
  // at() throws for an index the map does not hold, so a faulty fixture stops here.
  for (auto index : picture.indices) pixels.push_back(map.at(index));
  return ppm_bytes(picture.width, picture.height, pixels);
}

}  // namespace

IndexPicture pattern_picture(int width, int height, int colours, int a, int b, int c) {
  IndexPicture p{width, height, {}};
  // Rows are the outer loop because IndexPicture::at looks up y * width + x. With a, b, c = 1, 3,
  // 1 and 8 colours, the pixel (2, 1) gets 6.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.indices.push_back(static_cast<std::uint8_t>((x * a + y * b + c) % colours));
  return p;
}

std::string ppm_bytes(int width, int height, const std::vector<Rgb>& pixels) {
  std::vector<int> samples;
  for (const Rgb& p : pixels) samples.insert(samples.end(), {p.r, p.g, p.b});
  return ppm_p6(width, height, 255, samples);
}

std::string bake_icon(const TempDir& dir, const std::vector<Rgb>& map, const IndexPicture& normal,
                      const IndexPicture* selected) {
  // The map is written as a picture one row high, so entry k is pixel k. File names are fixed, so
  // calls in the same directory reuse them.
  std::string map_path = dir.write("bake.map", ppm_bytes(static_cast<int>(map.size()), 1, map));
  std::vector<std::string> argv = {build_path("converter/iconbake"), "-map", map_path,
                                   dir.write("bake-normal.ppm", picture_ppm(normal, map))};
  if (selected) argv.push_back(dir.write("bake-selected.ppm", picture_ppm(*selected, map)));
  ProgramResult r = run_program(argv);
  if (r.exit_status != 0 || r.out.empty()) throw std::runtime_error("iconbake failed: " + r.err);
  return r.out;
}

std::string chunk_container(int width, int height, const std::vector<ChunkImage>& images) {
  std::string chunks = face_chunk(static_cast<unsigned>(width), static_cast<unsigned>(height));
  for (const ChunkImage& image : images) {
    std::string pixels(image.picture.indices.begin(), image.picture.indices.end());
    std::string palette;
    for (const Rgb& c : image.palette)
      palette += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    chunks += imag_chunk({.colours = static_cast<unsigned>(image.palette.size()),
                          .flags = HAS_PALETTE,
                          .pixels = pixels,
                          .palette = palette});
  }
  return container(chunks);
}

std::vector<Rgb> test_colour_map() {
  return {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
          {0, 0, 255}, {255, 255, 0},   {0, 255, 255}, {255, 0, 255}};
}
