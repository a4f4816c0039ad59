#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "tools/picture_icons/lab_colour.h"

namespace {

TEST(LabColour, KnownColoursUnderD65) {
  struct Case {
    std::uint8_t r, g, b;
    float l, a, bb;
  };
  // Reference values of the CIE formulas with the sRGB primaries and the D65 white.
  const Case cases[] = {
      {255, 255, 255, 100.0f, 0.0f, 0.0f},   {0, 0, 0, 0.0f, 0.0f, 0.0f},
      {255, 0, 0, 53.24f, 80.09f, 67.20f},   {0, 255, 0, 87.73f, -86.18f, 83.18f},
      {0, 0, 255, 32.30f, 79.19f, -107.86f}, {128, 128, 128, 53.59f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const LabColour lab = lab_from_srgb(c.r, c.g, c.b);
    EXPECT_NEAR(lab.l, c.l, 0.02) << int{c.r} << "," << int{c.g} << "," << int{c.b};
    EXPECT_NEAR(lab.a, c.a, 0.02) << int{c.r} << "," << int{c.g} << "," << int{c.b};
    EXPECT_NEAR(lab.b, c.bb, 0.02) << int{c.r} << "," << int{c.g} << "," << int{c.b};
  }
  const std::uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  EXPECT_NEAR(delta_e76(red, blue), 176.31, 0.05);
}

TEST(LabColour, BackToSrgbGivesTheSameValues) {
  std::mt19937 random(21);
  for (int i = 0; i < 2000; ++i) {
    const std::uint8_t c[3] = {static_cast<std::uint8_t>(random()),
                               static_cast<std::uint8_t>(random()),
                               static_cast<std::uint8_t>(random())};
    const auto back = srgb_unrounded_from_lab(lab_from_srgb(c[0], c[1], c[2]));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[static_cast<std::size_t>(k)], c[k], 0.01);
  }
}

}  // namespace
