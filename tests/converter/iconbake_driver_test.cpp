// The driver in-process: the library-directory fallback and seeded dithering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/iconbake_driver.h"
#include "tests/converter/converter_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

struct DriverRun {
  int status;
  std::string out, err;
};

DriverRun run_driver(std::vector<const char*> args, const std::string& input,
                     const std::string& library_dir, std::optional<unsigned> seed = {}) {
  InputFile in(input);
  OutputCapture out, err;
  IconbakeContext context;
  context.in = in.get();
  context.out = out.get();
  context.err = err.get();
  context.library_dir = library_dir;
  context.reduce.seed = seed;
  const int status = iconbake_run(args, context);
  return {status, out.bytes(), err.bytes()};
}

const std::string MAP2 = ppm_p3(2, 1, 255, {0, 0, 0, 255, 255, 255});
const std::string DOT = ppm_p3(1, 1, 255, {255, 255, 255});

TEST(IconbakeDriver, LibraryPathJoinsDirectoryAndName) {
  EXPECT_EQ(library_path("/usr/local/lib/X11/orvex/", "system.map"),
            "/usr/local/lib/X11/orvex/system.map");
}

// The fallback follows the build's one setting; with the default prefix and no setting of
// one's own it is exactly the system's directory.
TEST(IconbakeDriver, DefaultLibraryDirectoryFollowsTheBuildSetting) {
  EXPECT_STREQ(ICONBAKE_DEFAULT_LIBRARY_DIR, ORVEX_LIBRARY_DIR_SETTING);
#if ORVEX_DEFAULT_LAYOUT
  EXPECT_STREQ(ICONBAKE_DEFAULT_LIBRARY_DIR, "/usr/local/lib/X11/orvex/");
#endif
}

TEST(IconbakeDriver, RelativeColourMapNamesFallBackToTheLibraryDirectory) {
  TempDir library;
  library.write("lib.map", MAP2);
  library.write("system.map", MAP2);
  const std::string dir = library.path().string() + "/";
  const struct {
    std::vector<const char*> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 0, ""},  // the default name, found only in the library directory
      {{"-map", "lib.map"}, 0, ""},
      {{"-map", "other.map"}, 1, "other.map: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const DriverRun r = run_driver(c.args, DOT, dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.size(), c.status == 0 ? 100u : 0u);
  }
  // A name beginning with "/" is never looked for in the library directory.
  const std::string absolute = "/lib.map";
  const DriverRun r = run_driver({"-map", absolute.c_str()}, DOT, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "/lib.map: No such file or directory\n");
}

TEST(IconbakeDriver, DitheringFollowsTheSeed) {
  TempDir dir;
  const std::string map =
      dir.write("m.map", ppm_p3(3, 1, 255, {0, 0, 0, 255, 255, 255, 128, 128, 128}));
  std::vector<int> samples;
  for (int i = 0; i < 64 * 64 * 3; ++i) samples.push_back((i * 7919) % 256);
  const std::string picture = ppm_p6(64, 64, 255, samples);
  const DriverRun a = run_driver({"-fs", "-map", map.c_str()}, picture, "/nowhere/", 11);
  const DriverRun b = run_driver({"-fs", "-map", map.c_str()}, picture, "/nowhere/", 11);
  const DriverRun plain = run_driver({"-map", map.c_str()}, picture, "/nowhere/", 11);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out, plain.out);
  bool some_seed_differs = false;
  for (unsigned seed : {12u, 13u, 14u}) {
    some_seed_differs |=
        run_driver({"-fs", "-map", map.c_str()}, picture, "/nowhere/", seed).out != a.out;
  }
  EXPECT_TRUE(some_seed_differs);
}

// A colour map larger than the palette gives the same icon as its first 256 pixels alone, in
// both forms and both modes; and a fault in its very last sample is still found.
TEST(IconbakeDriver, LargeColourMapsActLikeTheirFirstPixels) {
  TempDir dir;
  std::vector<int> samples;
  for (int i = 0; i < 300 * 40 * 3; ++i) samples.push_back((i * 7919 + i / 5) % 256);
  const std::vector<int> first(samples.begin(), samples.begin() + 256 * 3);
  const std::string small = dir.write("small.map", ppm_p6(256, 1, 255, first));
  std::vector<int> picture_samples;
  for (int i = 0; i < 48 * 20 * 3; ++i) picture_samples.push_back((i * 31) % 256);
  const std::string picture = ppm_p6(48, 20, 255, picture_samples);
  const std::vector<int> short_by_one(samples.begin(), samples.end() - 1);
  const std::string raw = ppm_p6(300, 40, 255, samples);
  const struct {
    std::string whole, cut;  // the map, and the map without its last sample
  } forms[] = {
      {raw, raw.substr(0, raw.size() - 1)},
      {ppm_p3(300, 40, 255, samples), ppm_p3(300, 40, 255, short_by_one)},
  };
  for (const auto& form : forms) {
    const std::string large = dir.write("large.map", form.whole);
    for (const char* mode : {"-nofs", "-fs"}) {
      const DriverRun want = run_driver({mode, "-map", small.c_str()}, picture, "/nowhere/", 5);
      const DriverRun got = run_driver({mode, "-map", large.c_str()}, picture, "/nowhere/", 5);
      ASSERT_EQ(want.status, 0);
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(got.out, want.out) << mode;
    }
    const std::string cut = dir.write("cut.map", form.cut);
    const DriverRun r = run_driver({"-map", cut.c_str()}, picture, "/nowhere/", 5);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "premature end of ppm data\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
