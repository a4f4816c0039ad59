#include <stdexcept>

#include "child_process.h"
#include "icon_fixtures.h"

namespace {

void put_be16(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xff);
  out += static_cast<char>(v & 0xff);
}

void put_be32(std::string& out, std::uint32_t v) {
  put_be16(out, v >> 16);
  put_be16(out, v & 0xffff);
}

void put_chunk(std::string& out, const char* id, const std::string& data) {
  out.append(id, 4);
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  if (data.size() % 2) out += '\0';
}

std::string picture_ppm(const IndexPicture& picture, const std::vector<Rgb>& map) {
  std::vector<Rgb> pixels;
  for (auto index : picture.indices) pixels.push_back(map.at(index));
  return ppm_bytes(picture.width, picture.height, pixels);
}

}  // namespace

IndexPicture pattern_picture(int width, int height, int colours, int a, int b, int c) {
  IndexPicture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.indices.push_back(static_cast<std::uint8_t>((x * a + y * b + c) % colours));
  return p;
}

std::string ppm_bytes(int width, int height, const std::vector<Rgb>& pixels) {
  std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (const Rgb& p : pixels) {
    out += static_cast<char>(p.r);
    out += static_cast<char>(p.g);
    out += static_cast<char>(p.b);
  }
  return out;
}

std::string bake_icon(const TempDir& dir, const std::vector<Rgb>& map, const IndexPicture& normal,
                      const IndexPicture* selected) {
  std::string map_path = dir.write("bake.map", ppm_bytes(static_cast<int>(map.size()), 1, map));
  std::vector<std::string> argv = {build_path("converter/iconbake"), "-map", map_path,
                                   dir.write("bake-normal.ppm", picture_ppm(normal, map))};
  if (selected) argv.push_back(dir.write("bake-selected.ppm", picture_ppm(*selected, map)));
  ProgramResult r = run_program(argv);
  if (r.exit_status != 0 || r.out.empty()) throw std::runtime_error("iconbake failed: " + r.err);
  return r.out;
}

std::string chunk_container(int width, int height, const std::vector<ChunkImage>& images) {
  std::string chunks;
  std::string face;
  face += static_cast<char>(width - 1);
  face += static_cast<char>(height - 1);
  face.append(4, '\0');
  put_chunk(chunks, "FACE", face);
  for (const ChunkImage& image : images) {
    const std::size_t pixels = image.picture.indices.size();
    const std::size_t palette_bytes = image.palette.size() * 3;
    std::string imag;
    imag += '\0';                                         // transparent index
    imag += static_cast<char>(image.palette.size() - 1);  // colours - 1
    imag += '\x02';                                       // flags: has palette
    imag += '\0';                                         // pixels raw
    imag += '\0';                                         // palette raw
    imag += '\x08';                                       // bits per pixel
    put_be16(imag, static_cast<unsigned>(pixels - 1));
    put_be16(imag, static_cast<unsigned>(palette_bytes - 1));
    for (auto index : image.picture.indices) imag += static_cast<char>(index);
    for (const Rgb& c : image.palette) {
      imag += static_cast<char>(c.r);
      imag += static_cast<char>(c.g);
      imag += static_cast<char>(c.b);
    }
    put_chunk(chunks, "IMAG", imag);
  }
  std::string form = "FORM";
  put_be32(form, static_cast<std::uint32_t>(chunks.size() + 4));
  form += "ICON";
  return form + chunks;
}

std::vector<Rgb> test_colour_map() {
  return {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
          {0, 0, 255}, {255, 255, 0},   {0, 255, 255}, {255, 0, 255}};
}
