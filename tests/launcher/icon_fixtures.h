#pragma once
// Icon files for the launcher's tests, made the way a user makes them: pictures written as PPM
// files and baked by the real iconbake; colour images appended as a chunk container.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A picture as colour-map indices, row by row.
struct IndexPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
  std::uint8_t at(int x, int y) const { return indices[static_cast<std::size_t>(y * width + x)]; }
};

// A picture whose index at (x, y) is (x * a + y * b + c) mod colours.
IndexPicture pattern_picture(int width, int height, int colours, int a, int b, int c);

// Binary PPM (P6, maxval 255) bytes.
std::string ppm_bytes(int width, int height, const std::vector<Rgb>& pixels);

// Runs build/converter/iconbake on the pictures (colours taken from map) and returns the icon
// file's bytes; throws when iconbake fails.
std::string bake_icon(const TempDir& dir, const std::vector<Rgb>& map, const IndexPicture& normal,
                      const IndexPicture* selected = nullptr);

// One colour image for a chunk container: raw indices and a palette of its own.
struct ChunkImage {
  IndexPicture picture;
  std::vector<Rgb> palette;
};

// A "FORM" ... "ICON" container with a "FACE" of the given size and one "IMAG" per image.
std::string chunk_container(int width, int height, const std::vector<ChunkImage>& images);

// The 8 colours the tests bake with, far enough apart that each picture colour is its own index.
std::vector<Rgb> test_colour_map();
