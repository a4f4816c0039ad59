/*
 * Builds icon files in memory with the tests' byte writers and saves them for the benchmarks to
 * load. A file is a header, then a planar image, then, for the colour icon, a container of chunks.
 * Pixels follow arithmetic patterns, so the same arguments give the same bytes each time. The path
 * is returned even when the file could not be written, so such a failure surfaces only when the
 * file is opened.
 */
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/icons/bench_icons.h"
#include "tests/icons/icon_bytes_writer.h"

namespace {

std::string save(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

std::string header(int width, int height) {
  return icon_header({.box_width = width, .box_height = height});
}

}  // namespace

std::string write_planar_icon(const std::string& path, int width, int height, int depth) {
  ImageFields image{.width = static_cast<unsigned>(width),
                    .height = static_cast<unsigned>(height),
                    .depth = static_cast<unsigned>(depth),
                    .plane_mask = (1u << depth) - 1};
  std::string s = header(width, height) + image_header(image);
  std::size_t n = image_data_size(image);
  s.reserve(s.size() + n);
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 131 >> 3));
  return save(path, s);
}

std::string write_colour_icon(const std::string& path, bool run_length) {
  const int side = 256;
  Bytes pixels;
  if (run_length) {
    // Rows of alternating runs and literals, 8 bits per value.
    for (int y = 0; y < side; ++y) {
      // Each step codes 32 pixels in 2 + 17 = 19 bytes, so a row takes 152 bytes instead of 256.
      for (int x = 0; x < side; x += 32) {
        pixels.u8(257 - 16).u8((x + y) & 0xFF);  // a run of 16
        pixels.u8(15);                           // a literal of 16
        for (int i = 0; i < 16; ++i) pixels.u8((x * 7 + i * 3 + y) & 0xFF);
      }
    }
  } else {
    for (int i = 0; i < side * side; ++i) pixels.u8((i * 7) & 0xFF);
  }
  Bytes palette;
  for (int i = 0; i < 256 * 3; ++i) palette.u8(i);
  std::string chunks =
      face_chunk(side, side) + imag_chunk({.colours = 256,
                                           .pixel_compression = run_length ? 1u : 0u,
                                           .pixels = pixels.str(),
                                           .palette = palette.str()});
  // The planar image is kept to a single pixel, so that loading is dominated by the colour image.
  std::string planar = image_block({.width = 1, .height = 1, .depth = 1, .plane_mask = 1});
  return save(path, header(side, side) + planar + container(chunks));
}
