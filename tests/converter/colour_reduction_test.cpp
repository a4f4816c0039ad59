#include <gtest/gtest.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/thread_count.h"
#include "formats/icon/icon_writer.h"
#include "reduction/colour_reduction.h"
#include "tests/converter/converter_test_util.h"

namespace {

PpmPicture picture_of(int width, int height, int max, const std::vector<int>& samples) {
  PpmPicture p;
  p.width = width;
  p.height = height;
  p.max_value = static_cast<std::uint16_t>(max);
  p.samples.assign(samples.begin(), samples.end());
  for (int k = 0; k < height; ++k) p.rows.push_back(static_cast<std::size_t>(k) * width * 3);
  return p;
}

std::vector<int> row_indices(const IndexedImage& image, int y) {
  const auto* row = image.indices.data() + static_cast<std::size_t>(y) * image.stride;
  return std::vector<int>(row, row + image.width);
}

ReduceOptions quiet(ReduceOptions o = {}) {
  o.note_stream = nullptr;
  return o;
}

TEST(RescaleColourMap, RoundsEverySampleToTheNewMaximum) {
  const struct {
    int from, to;
    std::vector<int> before, after;
    bool note;
  } cases[] = {
      {255, 15, {255, 128, 9, 8, 0, 1}, {15, 8, 1, 0, 0, 0}, true},
      {15, 255, {15, 8, 1, 0, 15, 15}, {255, 136, 17, 0, 255, 255}, false},
      {255, 255, {255, 128, 9, 8, 0, 1}, {255, 128, 9, 8, 0, 1}, false},
      {65535, 65535, {65535, 1, 2, 3, 4, 5}, {65535, 1, 2, 3, 4, 5}, false},
      {1, 65535, {1, 0, 1, 0, 1, 0}, {65535, 0, 65535, 0, 65535, 0}, false},
      {65535, 1, {65535, 32767, 32768, 0, 1, 2}, {1, 0, 1, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    PpmPicture map = picture_of(2, 1, c.from, c.before);
    OutputCapture notes;
    ASSERT_TRUE(rescale_colour_map(map, c.to, notes.get()));
    EXPECT_EQ(std::vector<int>(map.samples.begin(), map.samples.end()), c.after) << c.from;
    EXPECT_EQ(map.max_value, c.to);
    EXPECT_EQ(notes.bytes(), c.note ? "rescaling colormap colors\n" : "") << c.from << "->" << c.to;
  }
  PpmPicture zero = picture_of(1, 1, 0, {0, 0, 0});
  EXPECT_FALSE(rescale_colour_map(zero, 255, nullptr));
}

TEST(PaletteDepth, SmallestPowerOfTwoCovering) {
  const int expected[][2] = {{1, 1}, {2, 1}, {3, 2},   {4, 2},   {5, 3},
                             {8, 3}, {9, 4}, {128, 7}, {129, 8}, {256, 8}};
  for (const auto& e : expected) EXPECT_EQ(palette_depth(e[0]), e[1]) << e[0];
}

TEST(ReducePicture, DepthStrideAndPaddingFollowTheColormap) {
  const struct {
    int map_pixels, width, depth, stride;
  } cases[] = {{1, 1, 1, 16}, {2, 16, 1, 16}, {3, 17, 2, 32}, {256, 5, 8, 16}, {300, 33, 8, 48}};
  for (const auto& c : cases) {
    std::vector<int> map_samples;
    for (int i = 0; i < c.map_pixels; ++i) {
      map_samples.insert(map_samples.end(), {i % 256, (i * 7) % 256, 255 - i % 256});
    }
    std::vector<int> samples;
    for (int x = 0; x < c.width * 2; ++x) samples.insert(samples.end(), {x * 5 % 256, 0, 255});
    InputFile in(ppm_p6(c.width, 2, 255, samples));
    PpmPicture map = picture_of(c.map_pixels, 1, 255, map_samples);
    for (const auto& [dither, threads] : {std::pair{false, 1}, {false, 3}, {true, 1}}) {
      IndexedImage image;
      ReduceOptions o = quiet();
      o.threads = threads;  // several: the rows are shared out
      ASSERT_EQ(reduce_picture(in.get(), dither, map, image, o).status, ReduceStatus::ok);
      std::rewind(in.get());
      EXPECT_EQ(image.depth, c.depth);
      EXPECT_EQ(image.stride, c.stride);
      ASSERT_EQ(image.indices.size(), static_cast<std::size_t>(c.stride) * 2);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < c.stride; ++x) {
          const int v = image.indices[static_cast<std::size_t>(y) * c.stride + x];
          if (x >= c.width || c.map_pixels == 1) {
            EXPECT_EQ(v, 0) << "threads " << threads << " x " << x;
          }
        }
      }
    }
  }
}

TEST(ReducePicture, OnlyTheFirst256EntriesAreCandidatesButAllAreRescaled) {
  std::vector<int> map_samples(300 * 3, 0);
  for (int c = 0; c < 3; ++c) {
    map_samples[3 * 1 + c] = 17;     // entry 1: the nearest candidate to white
    map_samples[3 * 299 + c] = 255;  // entry 299: white itself, out of reach
  }
  PpmPicture map = picture_of(300, 1, 255, map_samples);
  InputFile in(ppm_p3(1, 1, 15, {15, 15, 15}));
  IndexedImage image;
  ASSERT_EQ(reduce_picture(in.get(), false, map, image, quiet()).status, ReduceStatus::ok);
  EXPECT_EQ(image.indices[0], 1);
  EXPECT_EQ(map.samples[3 * 299], 15);
  EXPECT_EQ(map.samples[3 * 1], 1);
}

TEST(ReducePicture, NearestColourLowestIndexOnTies) {
  // Entries 3 and 5 are equally far from (100,100,100); 4 is far away.
  PpmPicture map = picture_of(
      6, 1, 255, {0, 0, 0, 255, 255, 255, 255, 0, 0, 90, 100, 100, 0, 0, 255, 110, 100, 100});
  InputFile in(ppm_p3(5, 1, 255, {100, 100, 100, 250, 1, 1, 2, 2, 2, 0, 0, 200, 111, 100, 100}));
  IndexedImage image;
  ASSERT_EQ(reduce_picture(in.get(), false, map, image, quiet()).status, ReduceStatus::ok);
  EXPECT_EQ(row_indices(image, 0), (std::vector<int>{3, 2, 0, 4, 5}));
}

TEST(ReducePicture, SecondPictureUsesTheColormapAsRescaledForTheFirst) {
  PpmPicture map = picture_of(2, 1, 255, {255, 128, 9, 8, 0, 1});
  OutputCapture notes;
  ReduceOptions o;
  o.note_stream = notes.get();
  IndexedImage image;
  InputFile first(ppm_p3(1, 1, 15, {15, 8, 1}));
  ASSERT_EQ(reduce_picture(first.get(), false, map, image, o).status, ReduceStatus::ok);
  EXPECT_EQ(image.indices[0], 0);
  EXPECT_EQ(map.max_value, 15);
  // From 15 back up to 255: 15, 8, 1, 0, 0, 0 become 255, 136, 17, 0, 0, 0.
  InputFile second(ppm_p3(1, 1, 255, {0, 0, 0}));
  ASSERT_EQ(reduce_picture(second.get(), false, map, image, o).status, ReduceStatus::ok);
  EXPECT_EQ(std::vector<int>(map.samples.begin(), map.samples.end()),
            (std::vector<int>{255, 136, 17, 0, 0, 0}));
  EXPECT_EQ(image.indices[0], 1);
  EXPECT_EQ(notes.bytes(), "rescaling colormap colors\n");  // only the step down speaks
}

TEST(ReducePicture, ReportsFailures) {
  const struct {
    std::string bytes;
    int map_max;
    ReduceStatus status;
    PpmStatus ppm;
  } cases[] = {
      {"P7 1 1 255", 255, ReduceStatus::unreadable, PpmStatus::bad_magic},
      {ppm_p6(0, 3, 255, {}), 255, ReduceStatus::empty_picture, PpmStatus::ok},
      {ppm_p6(3, 0, 255, {}), 255, ReduceStatus::empty_picture, PpmStatus::ok},
      {ppm_p6(1, 1, 255, {1, 2, 3}), 0, ReduceStatus::colour_map_unscalable, PpmStatus::ok},
      {"P3 1 1 255 1 2", 255, ReduceStatus::unreadable, PpmStatus::truncated},
  };
  for (const auto& c : cases) {
    PpmPicture map = picture_of(2, 1, c.map_max, {0, 0, 0, 0, 0, 0});
    InputFile in(c.bytes);
    IndexedImage image;
    const ReduceResult r = reduce_picture(in.get(), false, map, image, quiet());
    EXPECT_EQ(r.status, c.status) << c.bytes;
    EXPECT_EQ(r.ppm, c.ppm) << c.bytes;
    EXPECT_TRUE(image.indices.empty());
    EXPECT_NE(std::string(reduce_result_message(r)), "");
  }
}

// Samples above the maximum (possible only in a picture built in memory) must not reach the
// search unclamped.
TEST(ReducePicture, OutOfRangeSamplesInMemoryAreClamped) {
  PpmPicture map = picture_of(2, 1, 255, {0, 0, 0, 255, 255, 255});
  PpmPicture picture = picture_of(2, 1, 255, {65535, 65535, 65535, 0, 0, 0});
  for (bool dither : {false, true}) {
    IndexedImage image;
    ReduceOptions o = quiet();
    o.seed = 1;
    ASSERT_EQ(reduce_loaded_picture(picture, dither, map, image, o).status, ReduceStatus::ok);
    EXPECT_EQ(row_indices(image, 0), (std::vector<int>{1, 0}));
  }
}

// Expected indices worked out by hand from the diffusion weights 7, 3, 5, 1 (/16) with the
// serpentine scan; each case shows one thing the start errors or the direction change.
TEST(ReducePicture, DitheringDiffusesErrorsExactly) {
  const std::vector<int> black_white = {0, 0, 0, 255, 255, 255};
  std::vector<int> grey_row;
  for (int i = 0; i < 8; ++i) grey_row.insert(grey_row.end(), {128, 128, 128});
  std::vector<std::int32_t> zero(30, 0);
  std::vector<std::int32_t> minus_entry0(30, 0), minus_entry1(30, 0);
  for (int c = 0; c < 3; ++c) minus_entry0[c] = minus_entry1[3 + c] = -1024;

  struct Case {
    const char* what;
    int width, height;
    std::vector<int> samples, map;
    std::vector<std::int32_t> start;
    std::vector<int> expected;
  };
  const std::vector<int> pic5x3 = {165, 77, 202, 24,  37,  48,  187, 29,  109, 19,  44,  222,
                                   214, 35, 123, 46,  217, 30,  63,  114, 31,  203, 25,  113,
                                   23,  68, 148, 214, 73,  60,  157, 92,  52,  96,  190, 49,
                                   32,  30, 105, 254, 218, 160, 238, 232, 185};
  const std::vector<int> map4 = {0, 0, 0, 255, 255, 255, 200, 40, 40, 40, 160, 60};
  std::vector<std::int32_t> start5;
  for (int k = 0; k < 21; ++k) start5.push_back(k * 733 % 2048 - 1024);
  const Case cases[] = {
      {"128 on black and white alternates",
       8,
       1,
       grey_row,
       black_white,
       zero,
       {1, 0, 1, 0, 1, 0, 1, 0}},
      {"entry 0 is never read back",
       8,
       1,
       grey_row,
       black_white,
       minus_entry0,
       {1, 0, 1, 0, 1, 0, 1, 0}},
      {"-1024 at column 0 turns 128 into 127",
       8,
       1,
       grey_row,
       black_white,
       minus_entry1,
       {0, 1, 0, 1, 0, 1, 0, 1}},
      {"three rows, serpentine",
       5,
       3,
       pic5x3,
       map4,
       start5,
       {2, 3, 2, 3, 2, 3, 3, 2, 3, 2, 2, 3, 3, 1, 1}},
      // Changing any weight by 1/1024, or scanning every row left to right, changes this result.
      {"four rows, sensitive to every weight",
       6,
       4,
       {185, 88,  213, 103, 177, 45,  77,  207, 161, 90,  175, 211, 114, 128, 142, 94,  133, 105,
        156, 66,  216, 66,  149, 168, 50,  124, 224, 169, 124, 64,  232, 57,  255, 194, 82,  240,
        213, 237, 233, 93,  67,  153, 134, 140, 190, 147, 92,  170, 83,  64,  133, 89,  62,  72,
        157, 201, 231, 43,  101, 96,  231, 65,  140, 121, 111, 253, 56,  151, 98,  25,  66,  228},
       {0, 0, 0, 255, 255, 255, 200, 40, 40, 40, 160, 60, 90, 90, 200, 128, 128, 128},
       {577, 726, 912, -304, 580,  107,  45,  -145, 363,  -979, 323,  -1001,
        710, 464, 877, -937, -679, -214, 104, -719, -638, 728,  -813, 833},
       {4, 5, 3, 4, 5, 5, 4, 5, 4, 5, 1, 4, 1, 4, 5, 5, 4, 2, 4, 5, 5, 4, 3, 4}},
  };
  for (const Case& c : cases) {
    for (bool linear : {false, true}) {
      PpmPicture map = picture_of(static_cast<int>(c.map.size() / 3), 1, 255, c.map);
      PpmPicture picture = picture_of(c.width, c.height, 255, c.samples);
      ReduceOptions o = quiet();
      o.start_errors = c.start;
      o.linear_search = linear;
      IndexedImage image;
      ASSERT_EQ(reduce_loaded_picture(picture, true, map, image, o).status, ReduceStatus::ok);
      std::vector<int> got;
      for (int y = 0; y < c.height; ++y) {
        const auto r = row_indices(image, y);
        got.insert(got.end(), r.begin(), r.end());
      }
      EXPECT_EQ(got, c.expected) << c.what;
    }
  }
}

// A seed gives the start errors (rand() % 2048) - 1024, red, green, blue per entry in turn.
TEST(ReducePicture, SeedDrawsTheStartErrorsInOrder) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> sample(0, 255);
  const int width = 23, height = 9;
  std::vector<int> samples, map_samples;
  for (int i = 0; i < width * height * 3; ++i) samples.push_back(sample(rng));
  for (int i = 0; i < 16 * 3; ++i) map_samples.push_back(sample(rng));
  const PpmPicture picture = picture_of(width, height, 255, samples);

  for (unsigned seed : {1u, 42u, 2026u}) {
    std::srand(seed);
    std::vector<std::int32_t> drawn;
    for (int i = 0; i < 3 * (width + 2); ++i) drawn.push_back(std::rand() % 2048 - 1024);

    PpmPicture map_a = picture_of(16, 1, 255, map_samples), map_b = map_a;
    IndexedImage by_seed, by_errors;
    ReduceOptions a = quiet();
    a.seed = seed;
    ReduceOptions b = quiet();
    b.start_errors = drawn;
    ASSERT_EQ(reduce_loaded_picture(picture, true, map_a, by_seed, a).status, ReduceStatus::ok);
    ASSERT_EQ(reduce_loaded_picture(picture, true, map_b, by_errors, b).status, ReduceStatus::ok);
    EXPECT_EQ(by_seed.indices, by_errors.indices) << seed;
  }
}

// The fast search is compared with the linear reference on whole random pictures.
TEST(ReducePicture, FastSearchMatchesLinearOnRandomPictures) {
  std::mt19937 rng(7);
  for (int max : {255, 15, 1023, 65535}) {
    for (int colours : {2, 5, 64, 256}) {
      std::uniform_int_distribution<int> sample(0, max);
      const int width = 61, height = 37;
      std::vector<int> samples, map_samples;
      for (int i = 0; i < width * height * 3; ++i) samples.push_back(sample(rng));
      for (int i = 0; i < colours * 3; ++i) map_samples.push_back(sample(rng));
      const PpmPicture picture = picture_of(width, height, max, samples);
      for (bool dither : {false, true}) {
        PpmPicture map_fast = picture_of(colours, 1, max, map_samples), map_slow = map_fast;
        ReduceOptions fast = quiet(), slow = quiet();
        fast.seed = slow.seed = 5;
        slow.linear_search = true;
        IndexedImage a, b;
        ASSERT_EQ(reduce_loaded_picture(picture, dither, map_fast, a, fast).status,
                  ReduceStatus::ok);
        ASSERT_EQ(reduce_loaded_picture(picture, dither, map_slow, b, slow).status,
                  ReduceStatus::ok);
        EXPECT_EQ(a.indices, b.indices) << "max " << max << " colours " << colours;
      }
    }
  }
}

// The indices of `picture` reduced against a map of `colours` entries made afresh from
// `map_samples` (at the picture's maximum value), as the options choose.
decltype(IndexedImage::indices) indices_of(const PpmPicture& picture, bool dither, int colours,
                                           const std::vector<int>& map_samples,
                                           const ReduceOptions& options) {
  PpmPicture map = picture_of(colours, 1, picture.max_value, map_samples);
  IndexedImage out;
  EXPECT_EQ(reduce_loaded_picture(picture, dither, map, out, options).status, ReduceStatus::ok);
  return out.indices;
}

// The kinds of picture the benchmarks use, small: each stresses the search differently (few
// distinct colours, smooth runs, colours spread over the whole cube).
std::vector<int> picture_of_kind(int kind, int width, int height, int max, std::mt19937& rng) {
  std::vector<int> s;
  std::uniform_int_distribution<int> noise(0, max);
  std::uniform_int_distribution<int> grain(-max / 20, max / 20);
  const auto clamp = [max](double v) { return std::clamp(static_cast<int>(v), 0, max); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      switch (kind) {
        case 0:  // photo: smooth shapes with grain
          s.push_back(clamp(max * (0.5 + 0.4 * std::sin(6 * u + 2 * v)) + grain(rng)));
          s.push_back(clamp(max * (0.3 + 0.3 * std::cos(5 * v)) + grain(rng)));
          s.push_back(clamp(max * u * v + grain(rng)));
          break;
        case 1:  // plasma: colour waves in every channel
          s.push_back(clamp(max * (0.5 + 0.5 * std::sin(17 * u + 3 * std::sin(11 * v)))));
          s.push_back(clamp(max * (0.5 + 0.5 * std::sin(13 * v + 5 * std::cos(7 * u)))));
          s.push_back(clamp(max * (0.5 + 0.5 * std::sin(9 * (u + v)))));
          break;
        case 2:  // gradient: colours on one line
          s.insert(s.end(), {clamp(max * u), 0, clamp(max * (1 - u))});
          break;
        case 3:  // noise
          s.insert(s.end(), {noise(rng), noise(rng), noise(rng)});
          break;
        case 4: {  // greys (a grey map answers them from its table), with a few colours
          const int grey = clamp(max * (0.5 + 0.5 * std::sin(7 * u + 3 * v)));
          if (x % 7 == 3) {
            s.insert(s.end(), {grey, max - grey, grey / 2});
          } else {
            s.insert(s.end(), {grey, grey, grey});
          }
          break;
        }
        default: {                             // flat drawing: a few colours in blocks
          const int c = (x / 13 + y / 7) % 5;  // runs longer than eight pixels, and shorter
          s.insert(s.end(), {c * max / 4, (4 - c) * max / 4, c % 2 * max});
        }
      }
    }
  }
  return s;
}

// Every path, mode and thread count gives the linear reference's indices on every kind of
// picture, with random maps, maps drawn from the picture, 8-bit and 16-bit samples.
TEST(ReducePicture, FastSearchMatchesLinearOnEveryKindOfPicture) {
  const std::vector<SearchPath> paths = supported_paths();
  std::mt19937 rng(2026);
  const int width = 29, height = 19;
  for (int max : {255, 1672, 65535}) {
    for (int kind = 0; kind < 6; ++kind) {
      const std::vector<int> samples = picture_of_kind(kind, width, height, max, rng);
      const PpmPicture picture = picture_of(width, height, max, samples);
      enum class From { random, pixels, greys };  // random greys, ties among them likely
      const struct {
        int colours;
        From from;
      } maps[] = {{2, From::random},   {16, From::random}, {17, From::pixels}, {256, From::random},
                  {256, From::pixels}, {16, From::greys},  {256, From::greys}};
      for (const auto [colours, from] : maps) {
        std::vector<int> map_samples;
        std::uniform_int_distribution<int> sample(0, max);
        std::uniform_int_distribution<std::size_t> pixel(0, samples.size() / 3 - 1);
        for (int i = 0; i < colours; ++i) {
          const std::size_t at = pixel(rng);
          const int grey = sample(rng) / 8 * 8;
          for (int c = 0; c < 3; ++c) {
            map_samples.push_back(from == From::pixels  ? samples[3 * at + c]
                                  : from == From::greys ? grey
                                                        : sample(rng));
          }
        }
        for (bool dither : {false, true}) {
          ReduceOptions slow = quiet();
          slow.seed = 11;
          slow.linear_search = true;
          const auto expected = indices_of(picture, dither, colours, map_samples, slow);
          for (SearchPath path : paths) {
            for (int threads : dither ? std::vector<int>{1, 3} : std::vector<int>{1, 2, 3}) {
              ReduceOptions fast = slow;
              fast.linear_search = false;
              fast.search_path = path;
              fast.threads = threads;
              ASSERT_EQ(indices_of(picture, dither, colours, map_samples, fast), expected)
                  << search_path_name(path) << " kind " << kind << " max " << max << " colours "
                  << colours << " from " << static_cast<int>(from) << (dither ? " dithered" : "")
                  << " threads " << threads;
            }
          }
        }
      }
    }
  }
}

// A flat area of one palette colour, dithered, with a palette of its close neighbours: sparse
// start errors of whole steps send a few pixels to a neighbour, most exactly, so that errors
// stay rare and small and long runs lie between them. The next-row entries a row leaves behind
// are read two rows later: a run that missed an error from above, or an entry it should have
// written, gives other indices.
TEST(ReducePicture, DitheredFlatAreaWithSparseErrorsMatchesLinear) {
  const std::vector<SearchPath> paths = supported_paths();
  std::mt19937 rng(41);
  const int width = 83, height = 24;
  for (int max : {255, 1672, 65535}) {
    const int f = max / 2, unit = max / 255;  // the flat colour, and one step of the map
    std::vector<int> map_samples;
    for (int k = -3; k <= 3; ++k) map_samples.insert(map_samples.end(), 3, f + k * unit);
    const int colours = static_cast<int>(map_samples.size() / 3);
    const PpmPicture picture =
        picture_of(width, height, max, std::vector<int>(std::size_t{3} * width * height, f));
    for (int trial = 0; trial < 8; ++trial) {
      std::vector<std::int32_t> start(std::size_t{3} * (width + 2), 0);
      std::uniform_int_distribution<std::size_t> at(0, start.size() - 1);
      std::uniform_int_distribution<int> steps(-3, 3), rest(-700, 700);
      for (int k = 0; k < 12; ++k) start[at(rng)] = (steps(rng) * unit) * 1024 + rest(rng);
      ReduceOptions slow = quiet();
      slow.start_errors = start;
      slow.linear_search = true;
      const auto expected = indices_of(picture, true, colours, map_samples, slow);
      for (SearchPath path : paths) {
        ReduceOptions fast = slow;
        fast.linear_search = false;
        fast.search_path = path;
        ASSERT_EQ(indices_of(picture, true, colours, map_samples, fast), expected)
            << search_path_name(path) << " max " << max << " trial " << trial;
      }
    }
  }
}

}  // namespace

namespace {

// The stream path reads and reduces row by row (or, in a regular file, lets each thread read its
// own rows); it must match reducing the whole picture read first, in every format and mode, and
// leave the stream right after the picture.
TEST(ReducePicture, RowByRowFromAStreamMatchesThePictureInMemory) {
  std::mt19937 rng(3);
  // The larger pictures span several bands of rows shared out among threads.
  const struct {
    int max;
    bool plain;
    int width, height;
  } formats[] = {{255, false, 19, 7},     {255, true, 19, 7},  {15, false, 19, 7},
                 {40000, false, 19, 7},   {1000, true, 19, 7}, {255, false, 300, 190},
                 {40000, false, 301, 170}};
  for (const auto& f : formats) {
    std::uniform_int_distribution<int> sample(0, f.max);
    const int width = f.width, height = f.height;
    std::vector<int> samples, map_samples;
    for (int i = 0; i < width * height * 3; ++i) samples.push_back(sample(rng));
    for (int i = 0; i < 9 * 3; ++i) map_samples.push_back(i * 29 % 256);
    const std::string bytes =
        f.plain ? ppm_p3(width, height, f.max, samples) : ppm_p6(width, height, f.max, samples);
    const struct {
      bool dither;
      int threads;
      bool pipe;
    } modes[] = {{false, 1, false}, {false, 3, false}, {false, 3, true}, {true, 1, false},
                 {true, 1, true},   {true, 3, false},  {true, 3, true}};
    for (const auto [dither, threads, pipe] : modes) {
      ReduceOptions o = quiet();
      o.seed = 77;
      o.threads = threads;
      // Dithered on several threads, the others build cells ahead; the portable path uses cells
      // for this small map too.
      if (dither && threads > 1) o.search_path = SearchPath::portable;
      Source in(bytes + "P3", pipe);  // what follows the picture stays on the stream
      PpmPicture map_a = picture_of(9, 1, 255, map_samples), map_b = map_a;
      IndexedImage streamed, loaded;
      ASSERT_EQ(reduce_picture(in.get(), dither, map_a, streamed, o).status, ReduceStatus::ok);
      EXPECT_EQ(in.rest(), "P3");
      InputFile again(bytes);
      PpmPicture picture;
      ASSERT_EQ(read_ppm(again.get(), picture), PpmStatus::ok);
      ASSERT_EQ(reduce_loaded_picture(picture, dither, map_b, loaded, o).status, ReduceStatus::ok);
      EXPECT_EQ(streamed.indices, loaded.indices)
          << f.max << (f.plain ? " P3" : " P6") << " threads " << threads
          << (pipe ? " pipe" : " file");
      EXPECT_EQ(map_a.samples, map_b.samples);
      EXPECT_EQ(map_a.max_value, f.max);
    }
  }
}

// A picture that turns out to be cut short leaves the colour map as it was and prints no note,
// dithered, in one thread, or with the rows shared out among threads, from a file or a pipe (the
// cut lands in a later band or in the first).
TEST(ReducePicture, FailedReadLeavesTheColormapAlone) {
  const std::string whole = ppm_p6(4, 4, 15, std::vector<int>(48, 7));
  const struct {
    bool dither;
    int threads;
    bool pipe;
  } modes[] = {
      {true, 1, false}, {true, 3, false}, {false, 1, false}, {false, 3, false}, {false, 3, true}};
  for (const auto& mode : modes) {
    for (std::size_t cut : {whole.size() - 1, whole.size() - 12, whole.size() - 47}) {
      PpmPicture map = picture_of(2, 1, 255, {0, 0, 0, 255, 255, 255});
      OutputCapture notes;
      ReduceOptions o;
      o.note_stream = notes.get();
      o.threads = mode.threads;
      Source in(whole.substr(0, cut), mode.pipe);
      IndexedImage image;
      const ReduceResult r = reduce_picture(in.get(), mode.dither, map, image, o);
      EXPECT_EQ(r.status, ReduceStatus::unreadable) << mode.threads << (mode.pipe ? " pipe" : "");
      EXPECT_EQ(r.ppm, PpmStatus::truncated);
      EXPECT_EQ(map.max_value, 255);
      EXPECT_EQ(map.samples[3], 255);
      EXPECT_EQ(notes.bytes(), "");
      EXPECT_TRUE(image.indices.empty());
    }
  }
}

}  // namespace

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REDUCTION_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define REDUCTION_TEST_ASAN 1
#endif

// When the system starts no more threads, the rows are reduced and the planes packed all the same,
// by the threads that did start or by the caller alone, from a file and from a pipe. The child
// process limits its address space to a little above what it uses, which leaves no room for a
// thread's stack.
TEST(ReducePicture, ThreadsTheSystemRefusesChangeNothing) {
#ifdef REDUCTION_TEST_ASAN
  GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory do not mix";
#else
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> sample(0, 255);
  const int width = 300, height = 190;
  std::vector<int> samples, map_samples;
  for (int i = 0; i < width * height * 3; ++i) samples.push_back(sample(rng));
  for (int i = 0; i < 9 * 3; ++i) map_samples.push_back(i * 29 % 256);
  const std::string bytes = ppm_p6(width, height, 255, samples);
  PpmPicture map = picture_of(9, 1, 255, map_samples);
  IndexedImage expected;
  {
    Source in(bytes, false);
    ReduceOptions o = quiet();
    o.threads = 1;
    ASSERT_EQ(reduce_picture(in.get(), false, map, expected, o).status, ReduceStatus::ok);
  }
  OutputCapture expected_planes;
  write_image_planes(expected_planes.get(), expected.indices, expected.stride, height,
                     expected.depth, best_plane_packer(), 1);
  const std::string planes = expected_planes.bytes();
  for (bool pipe_it : {false, true}) {
    Source in(bytes, pipe_it);  // a pipe's writer thread starts before the limit
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      long pages = 0;
      if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      if (pages == 0) _exit(3);
      const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                          (rlim_t{6} << 20);
      const rlimit limit{room, room};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      // Threads are refused now: the limit leaves less than one new stack's room. Stacks that
      // the C library keeps from earlier threads may still serve a few, so threads are started
      // and kept waiting until one is refused, and wait on while the reduction runs.
      int gate[2];
      if (pipe(gate) != 0) _exit(3);
      std::vector<std::thread> waiting;
      bool refused = false;
      try {
        for (int t = 0; t < 256; ++t) {
          waiting.emplace_back([fd = gate[0]] {
            char c;
            while (read(fd, &c, 1) < 0 && errno == EINTR) {
            }
          });
        }
      } catch (const std::system_error&) {
        refused = true;
      }
      const auto release = [&] {
        close(gate[1]);
        for (auto& w : waiting) w.join();
      };
      if (!refused) {
        release();
        _exit(4);
      }
      try {
        PpmPicture child_map = picture_of(9, 1, 255, map_samples);
        IndexedImage got;
        ReduceOptions o = quiet();
        o.threads = 3;
        if (reduce_picture(in.get(), false, child_map, got, o).status != ReduceStatus::ok ||
            got.indices != expected.indices) {
          _exit(1);
        }
        OutputCapture out;
        write_image_planes(out.get(), got.indices, got.stride, height, got.depth,
                           best_plane_packer(), 3);
        const bool same = out.bytes() == planes;
        release();
        _exit(same ? 0 : 2);
      } catch (...) {
        _exit(5);  // nothing may leave the child but its status
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << (pipe_it ? "pipe" : "file")
        << " (1: other indices, 2: other planes, 3: no limit set, 4: a "
           "thread started all the same, 5: an exception)";
  }
#endif
}

// The default number of threads follows the processors the process may run on (as taskset leaves
// them), not the machine's: a child bound to two processors takes two for a large picture.
TEST(ThreadCount, FollowsTheProcessesCpuSet) {
#if !defined(__linux__)
  GTEST_SKIP() << "the CPU set is set here with the Linux call";
#else
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "needs three processors to tell two from all";
  EXPECT_EQ(threads_for_pixels(std::size_t{1} << 22), std::min(CPU_COUNT(&all), 8));
  EXPECT_EQ(threads_for_pixels(100), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    if (sched_setaffinity(0, sizeof two, &two) != 0) _exit(3);
    _exit(processors_available() == 2 && threads_for_pixels(std::size_t{1} << 22) == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
