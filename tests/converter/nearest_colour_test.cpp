#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "reduction/search/nearest_colour.h"
#include "tests/converter/converter_test_util.h"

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

TEST(SearchPath, PortableAlwaysRunsAndTheBestIsSupported) {
  EXPECT_TRUE(search_path_supported(SearchPath::portable));
  EXPECT_TRUE(search_path_supported(search_path_best()));
  const SearchPalette p = palette_of({0, 0, 0, 255, 255, 255}, 255);
  for (SearchPath path : supported_paths()) {
    EXPECT_EQ(NearestColourFinder(p, path).path(), path) << search_path_name(path);
  }
}

// The cell finder must agree with the linear scan everywhere, ties and shifts included, on every
// instruction set this machine runs.
TEST(NearestColourFinder, AgreesWithTheLinearScan) {
  const int maxima[] = {1, 15, 255, 1672, 1673, 16384, 65535};
  const int sizes[] = {2, 7, 16, 17, 256};
  for (SearchPath path : supported_paths()) {
    std::mt19937 rng(12345);
    for (int max : maxima) {
      for (int n : sizes) {
        std::uniform_int_distribution<int> sample(0, max);
        std::vector<int> rgb;
        for (int i = 0; i < n * 3; ++i) rgb.push_back(sample(rng));
        // Duplicates and near-duplicates make ties.
        if (n > 4) {
          for (int c = 0; c < 3; ++c) rgb[3 * (n - 1) + c] = rgb[3 + c];
          for (int c = 0; c < 3; ++c) rgb[3 * (n - 2) + c] = std::min(max, rgb[c] + (c == 0));
        }
        const SearchPalette p = palette_of(rgb, max);
        NearestColourFinder finder(p, path);
        for (int k = 0; k < 1500; ++k) {
          int r = sample(rng), g = sample(rng), b = sample(rng);
          if (k % 3 == 0) {  // near an entry, where ties and cell edges live
            const int i = k % n;
            std::uniform_int_distribution<int> jitter(-2, 2);
            r = std::clamp(rgb[3 * i] + jitter(rng), 0, max);
            g = std::clamp(rgb[3 * i + 1] + jitter(rng), 0, max);
            b = std::clamp(rgb[3 * i + 2] + jitter(rng), 0, max);
          }
          ASSERT_EQ(finder.find(r, g, b), nearest_colour_linear(p, r, g, b))
              << search_path_name(path) << " max " << max << " size " << n << " colour " << r << ","
              << g << "," << b;
        }
        for (int v : {0, max}) {  // corners of the cube
          ASSERT_EQ(finder.find(v, v, v), nearest_colour_linear(p, v, v, v));
          ASSERT_EQ(finder.find(v, 0, max), nearest_colour_linear(p, v, 0, max));
        }
      }
    }
  }
}

// Colours on one line leave many candidates per cell: lists of several blocks, where the pruning
// by a beating neighbour does most of the work. Every colour of a coarse grid is checked.
TEST(NearestColourFinder, LongCandidateListsAgreeWithTheLinearScan) {
  for (int max : {255, 65535}) {
    std::vector<int> rgb;
    for (int i = 0; i < 256; ++i) {
      rgb.insert(rgb.end(), {i * max / 255, i * max / 255 / 2, max - i * max / 255});
    }
    const SearchPalette p = palette_of(rgb, max);
    for (SearchPath path : supported_paths()) {
      NearestColourFinder finder(p, path);
      int longest = 0;
      const int step = std::max(1, max / 12);
      for (int r = 0; r <= max; r += step) {
        for (int g = 0; g <= max; g += step) {
          for (int b = 0; b <= max; b += step) {
            ASSERT_EQ(finder.find_uncached(r, g, b), nearest_colour_linear(p, r, g, b))
                << search_path_name(path) << " max " << max << " colour " << r << "," << g << ","
                << b;
            const std::uint16_t word = finder.answer(finder.cell_of(r, g, b));
            if (word & NearestColourFinder::MULTI) longest = std::max(longest, word & 0xFF);
          }
        }
      }
      EXPECT_GE(longest, 2) << "no cell needed a second block";
    }
  }
}

// One finder searched by several threads at once builds its cells without races and answers as
// the linear scan does (the sanitizer build checks the memory side).
TEST(NearestColourFinder, SharedByThreadsAgreesWithTheLinearScan) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> sample(0, 255);
  std::vector<int> rgb;
  for (int i = 0; i < 256 * 3; ++i) rgb.push_back(sample(rng));
  const SearchPalette p = palette_of(rgb, 255);
  for (SearchPath path : supported_paths()) {
    NearestColourFinder finder(p, path);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&finder, &p, &wrong, t] {
        // The same colours in every thread, in different orders, so that builds collide.
        for (int k = 0; k < 5000; ++k) {
          const int v = t % 2 == 0 ? k : 4999 - k;
          const int r = v * 37 % 256, g = v * 101 % 256, b = v * 7 % 256;
          if (finder.find_uncached(r, g, b) != nearest_colour_linear(p, r, g, b)) ++wrong;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << search_path_name(path);
  }
}

}  // namespace
