#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "nearest_colour.h"

namespace {

TEST(DistanceShift, KeepsThreeSquaresWithin31Bits) {
  const struct {
    int max, shift;
  } cases[] = {{1, 0},     {255, 0},   {16383, 0}, {16384, 1},
               {32767, 1}, {32768, 2}, {40000, 2}, {65535, 2}};
  for (const auto& c : cases) EXPECT_EQ(distance_shift(c.max), c.shift) << c.max;
}

SearchPalette palette_of(const std::vector<int>& rgb, int max) {
  std::vector<std::uint16_t> samples(rgb.begin(), rgb.end());
  return make_search_palette(samples, static_cast<int>(rgb.size() / 3), max);
}

TEST(NearestColourLinear, LowestIndexWinsTiesAndShiftRoundsDown) {
  // 0 black, 1 white, 2 and 3 equal greys, 4 (20,20,20), 5 (40,40,40)
  const SearchPalette p = palette_of(
      {0, 0, 0, 255, 255, 255, 128, 128, 128, 128, 128, 128, 20, 20, 20, 40, 40, 40}, 255);
  EXPECT_EQ(nearest_colour_linear(p, 128, 128, 128), 2);
  EXPECT_EQ(nearest_colour_linear(p, 30, 30, 30), 4);  // halfway between 4 and 5
  EXPECT_EQ(nearest_colour_linear(p, 250, 250, 250), 1);
  EXPECT_EQ(nearest_colour_linear(p, 10, 10, 10), 0);  // halfway between 0 and 4

  // With shift 1, differences of +1 vanish but -1 stays -1: 101 is as close to 100 as 100 itself.
  const SearchPalette q = palette_of({101, 101, 101, 100, 100, 100}, 20000);
  EXPECT_EQ(nearest_colour_linear(q, 100, 100, 100), 1);
  EXPECT_EQ(nearest_colour_linear(q, 101, 101, 101), 0);
}

TEST(MakeSearchPalette, ClampsEntriesToTheMaximum) {
  const SearchPalette p = palette_of({300, 5, 255, 0, 0, 0}, 255);
  EXPECT_EQ(p.red[0], 255);
  EXPECT_EQ(p.green[0], 5);
  EXPECT_EQ(p.size(), 2);
}

// The cell finder must agree with the linear scan everywhere, ties and shifts included.
TEST(NearestColourFinder, AgreesWithTheLinearScan) {
  std::mt19937 rng(12345);
  const int maxima[] = {1, 3, 15, 255, 1000, 16383, 16384, 40000, 65535};
  const int sizes[] = {2, 3, 7, 16, 100, 256};
  for (int max : maxima) {
    for (int n : sizes) {
      for (int round = 0; round < 3; ++round) {
        std::uniform_int_distribution<int> sample(0, max);
        std::vector<int> rgb;
        for (int i = 0; i < n * 3; ++i) rgb.push_back(sample(rng));
        // Duplicates and near-duplicates make ties.
        if (n > 4) {
          for (int c = 0; c < 3; ++c) rgb[3 * (n - 1) + c] = rgb[3 + c];
          for (int c = 0; c < 3; ++c) rgb[3 * (n - 2) + c] = std::min(max, rgb[c] + (c == 0));
        }
        const SearchPalette p = palette_of(rgb, max);
        NearestColourFinder finder(p);
        for (int k = 0; k < 3000; ++k) {
          int r = sample(rng), g = sample(rng), b = sample(rng);
          if (k % 3 == 0) {  // near an entry, where ties and cell edges live
            const int i = k % n;
            std::uniform_int_distribution<int> jitter(-2, 2);
            r = std::clamp(rgb[3 * i] + jitter(rng), 0, max);
            g = std::clamp(rgb[3 * i + 1] + jitter(rng), 0, max);
            b = std::clamp(rgb[3 * i + 2] + jitter(rng), 0, max);
          }
          ASSERT_EQ(finder.find(r, g, b), nearest_colour_linear(p, r, g, b))
              << "max " << max << " size " << n << " colour " << r << "," << g << "," << b;
        }
        for (int v : {0, max}) {  // corners of the cube
          ASSERT_EQ(finder.find(v, v, v), nearest_colour_linear(p, v, v, v));
          ASSERT_EQ(finder.find(v, 0, max), nearest_colour_linear(p, v, 0, max));
        }
      }
    }
  }
}

}  // namespace
