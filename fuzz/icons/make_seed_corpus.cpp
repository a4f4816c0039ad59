// Writes the hand-built seed corpus of the icon fuzz targets with the tests' icon byte writer, so
// that the layout of an icon file is written down in one place.
//   make_seed_corpus FOLDER   (FOLDER/<target>/<seed>; the corpus is fuzz/icons/corpus)
// The seeds made by iconbake beside these are kept as they are.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/icons/icon_bytes_writer.h"

namespace {

struct Seed {
  const char* target;
  const char* name;
  std::string bytes;
};

// The planar image of most seeds: 4 x 2 pixels in two planes.
ImageFields planar(unsigned width = 4, unsigned height = 2, unsigned depth = 2) {
  ImageFields s;
  s.width = width;
  s.height = height;
  s.depth = depth;
  s.plane_mask = (1u << depth) - 1;
  return s;
}

std::string colour_chunks() {
  ImagFields raw;
  raw.colours = 2;
  raw.pixels = Bytes().bytes({0, 1, 1, 0, 1, 0, 0, 1});
  raw.palette = Bytes().bytes({255, 0, 0, 0, 0, 255});
  ImagFields rle;  // run-length pixels and palette, 2 bits a pixel, colour 1 transparent
  rle.transparent = 1;
  rle.colours = 2;
  rle.flags = HAS_PALETTE | HAS_TRANSPARENT;
  rle.pixel_compression = 1;
  rle.palette_compression = 1;
  rle.bits = 2;
  rle.pixels = Bytes().bytes({0xF9, 0x40});
  rle.palette = Bytes().bytes({0x05, 0xFF, 0, 0, 0, 0, 0xFF});
  return face_chunk(4, 2) + imag_chunk(raw) + imag_chunk(rle);
}

std::vector<Seed> seeds() {
  const std::string chunks = colour_chunks();
  std::vector<Seed> out;

  HeaderFields plain;
  plain.box_width = 4;  // the box of the 4 x 2 image
  plain.box_height = 2;
  HeaderFields drawer = plain;
  drawer.box_flags = 4 | BOX_FLAG_SECOND_IMAGE;
  drawer.icon_type = ICON_DRAWER;
  drawer.drawer = true;
  HeaderFields texts = plain;
  texts.default_tool = texts.tool_types = texts.tool_window = true;
  const char* load = "icon_load_file_fuzzer";
  out.push_back({load, "planar_one", icon_header(plain) + image_block(planar())});
  out.push_back({load, "planar_two_drawer",
                 icon_header(drawer) + drawer_record() + image_block(planar()) +
                     image_block(planar(3, 3, 1)) + Bytes().fill(6, 0).str()});  // drawer extension
  out.push_back({load, "texts",
                 icon_header(texts) + image_block(planar(17, 1, 1)) + counted_text("tool") +
                     tool_types_block({"FILETYPE=text", "X"}) + counted_text("win")});
  out.push_back({load, "colour", icon_header(plain) + image_block(planar()) + container(chunks)});
  out.push_back(
      {load, "colour_odd",
       icon_header(plain) + image_block(planar()) + container(chunk("ANNO", "odd") + chunks)});

  const char* read = "icon_read_chunks_fuzzer";
  ImagFields small;
  small.pixels = std::string(4, '\0');
  small.palette = "abc";
  out.push_back({read, "raw", chunks});
  out.push_back({read, "three",
                 face_chunk(2, 2) + imag_chunk(small) + imag_chunk(small) + imag_chunk(small)});
  out.push_back(
      {read, "top_bit", face_chunk(1, 1) + Bytes().raw("JUNK").u32(0x80000000).str() + "abcdefgh"});

  // icon_unpack_fuzzer: value width and compression, capacity (two bytes), then the source.
  const char* unpack = "icon_unpack_fuzzer";
  Bytes raw_source;
  for (unsigned i = 0; i < 20; ++i) raw_source.u8(i);
  Bytes rle8_source;
  rle8_source.bytes({0x80, 7, 0x7F});
  for (unsigned i = 0; i < 128; ++i) rle8_source.u8(i);
  out.push_back({unpack, "raw", Bytes().bytes({0, 0, 16}).raw(raw_source).str()});
  out.push_back({unpack, "rle8", Bytes().bytes({18, 0, 200}).raw(rle8_source).str()});
  out.push_back(
      {unpack, "rle3", Bytes().bytes({13, 0, 10, 0x02, 0b10111001, 0b10000000, 0xFF, 0x12}).str()});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seed_corpus FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (const Seed& seed : seeds()) {
    const std::filesystem::path dir = folder / seed.target;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
      std::fprintf(stderr, "make_seed_corpus: cannot make %s: %s\n", dir.c_str(),
                   error.message().c_str());
      return 1;
    }
    const std::filesystem::path path = dir / seed.name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
    file.close();
    if (!file) {
      std::fprintf(stderr, "make_seed_corpus: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
