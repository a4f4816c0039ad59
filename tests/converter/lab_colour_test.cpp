#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "palette/lab_colour.h"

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
  // From the table: differences of 20.94, 0.90 and 175.06 give a root of squares of 176.31.
  EXPECT_NEAR(delta_e76(red, blue), 176.31, 0.05);
}

// The CIE formulas in double precision with the library's cube root, rounded to float at the
// end: the values every earlier palette was chosen by.
LabColour reference_lab(int red, int green, int blue) {
  const auto linear = [](int v) {
    const double s = v / 255.0;
    return static_cast<double>(
        static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4)));
  };
  const auto f = [](double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  };
  const double r = linear(red), g = linear(green), b = linear(blue);
  const double fx = f((0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047);
  const double fy = f(0.2126729 * r + 0.7151522 * g + 0.0721750 * b);
  const double fz = f((0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883);
  return {static_cast<float>(116.0 * fy - 16.0), static_cast<float>(500.0 * (fx - fy)),
          static_cast<float>(200.0 * (fy - fz))};
}

void expect_reference_lab(int r, int g, int b) {
  const LabColour got = lab_from_srgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                      static_cast<std::uint8_t>(b));
  const LabColour want = reference_lab(r, g, b);
  ASSERT_TRUE(got.l == want.l && got.a == want.a && got.b == want.b) << r << "," << g << "," << b;
}

TEST(LabColour, EqualsTheLibraryFormulasToTheLastBit) {
  // Every grey (a and b lie at a hair from zero, where rounding is most delicate), then every
  // fifth value of each channel, the dark ones below the cube root's threshold included.
  for (int v = 0; v < 256; ++v) expect_reference_lab(v, v, v);
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) expect_reference_lab(r, g, b);
}

TEST(LabColour, BackToSrgbGivesTheSameValues) {
  // A fixed seed makes each run test the same 2000 colours.
  std::mt19937 random(21);
  for (int i = 0; i < 2000; ++i) {
    const std::uint8_t c[3] = {static_cast<std::uint8_t>(random()),
                               static_cast<std::uint8_t>(random()),
                               static_cast<std::uint8_t>(random())};
    const auto back = srgb_unrounded_from_lab(lab_from_srgb(c[0], c[1], c[2]));
    // The values come back unrounded; an error this far below 0.5 means rounding restores the
    // original byte.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[static_cast<std::size_t>(k)], c[k], 0.01);
  }
}

}  // namespace
