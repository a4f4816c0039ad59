// The floor of a planar rendering's error: never above the error of any planar image, and met by
// the planar image whose every pixel takes its nearest palette colour.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/display/colour_fidelity.h"
#include "tests/display/test_images.h"

namespace {

// One image shape to test. A depth of 3 gives a palette of 8 entries and a depth of 8 gives 256;
// transparent only decides whether the flag is set, as the colour indices are drawn at random in
// both cases.
struct Case {
  const char* name;
  int width, height, depth;  // depth: planes of the planar images, palette of 1 << depth entries
  bool transparent;
};

class PlanarFloor : public ::testing::TestWithParam<Case> {};

TEST_P(PlanarFloor, BoundsEveryPlanarImageAndTheNearestMeetsIt) {
  const Case& c = GetParam();
  // A fixed seed makes the colours, indices and palette the same on every run, so a failing trial
  // number can be reproduced.
  std::mt19937 random(7);
  auto byte = [&] { return static_cast<std::uint8_t>(random() & 255); };
  const int colours = 40;
  std::vector<Rgb> table(colours);
  for (Rgb& rgb : table) rgb = {byte(), byte(), byte()};
  const std::size_t n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
  std::vector<std::uint8_t> indices(n);
  for (std::uint8_t& i : indices) i = static_cast<std::uint8_t>(random() % colours);
  const std::uint8_t flags = HAS_PALETTE_FLAG | (c.transparent ? HAS_TRANSPARENT_FLAG : 0);
  ImagePtr chunky =
      make_image({c.width, c.height, CHUNKY_IMAGE_DEPTH}, chunky_bytes(indices, table, flags, 3));
  ImageLab lab;
  image_lab(*chunky, lab);
  // Highest pixel value the planes can hold: depth 3 gives (1 << 3) - 1 = 7. It serves both as the
  // last palette entry and as the bit mask for random pixels.
  const int mask = (1 << c.depth) - 1;
  ShownColours palette{};
  for (int v = 0; v <= mask; ++v) {
    for (int k = 0; k < 3; ++k) palette[v][k] = byte();
  }
  const double floor = planar_rendering_error_floor(*chunky, lab, palette, mask);
  // A floor of zero would pass the bound below whatever the images were, and would leave the
  // closing comparison no tolerance.
  ASSERT_GT(floor, 0);

  const int stride = static_cast<int>(row_bytes(c.width));
  // Random pixels use the whole range 0 to mask, so these images are valid but usually far from
  // the best choice.
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<std::uint8_t> bits(n);
    for (std::uint8_t& b : bits)
      b = static_cast<std::uint8_t>(random() & static_cast<unsigned>(mask));
    ImagePtr planar = make_image({c.width, c.height, c.depth},
                                 planar_bytes(c.width, c.height, c.depth, stride, bits));
    EXPECT_LE(floor, planar_rendering_error(*chunky, lab, *planar, palette, mask)) << trial;
  }

  // Each pixel at its colour's nearest entry.
  std::vector<std::uint8_t> nearest(n);
  // The strict comparison keeps the lowest entry on a tie; a tied entry is equally distant, so the
  // choice does not matter to the distance.
  for (std::size_t p = 0; p < n; ++p) {
    int best = 0;
    for (int v = 1; v <= mask; ++v) {
      if (lab_distance_squared(lab.lab[indices[p]], colour_lab(palette[v])) <
          lab_distance_squared(lab.lab[indices[p]], colour_lab(palette[best]))) {
        best = v;
      }
    }
    nearest[p] = static_cast<std::uint8_t>(best);
  }
  ImagePtr planar = make_image({c.width, c.height, c.depth},
                               planar_bytes(c.width, c.height, c.depth, stride, nearest));
  // The tolerance scales with the floor, leaving room only for floating-point rounding.
  EXPECT_NEAR(floor, planar_rendering_error(*chunky, lab, *planar, palette, mask), floor * 1e-12);
}

// Width 17 is no multiple of 8, so the last byte of a plane's row is only partly used.
INSTANTIATE_TEST_SUITE_P(Images, PlanarFloor,
                         ::testing::Values(Case{"OnePixel", 1, 1, 1, false},
                                           Case{"OddSizeWithTransparent", 17, 5, 3, true},
                                           Case{"IconSize", 48, 48, 3, true},
                                           Case{"FullPalette", 20, 9, 8, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
