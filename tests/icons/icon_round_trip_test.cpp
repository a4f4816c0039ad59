// Icons written by iconbake load back with the values it wrote, and icondump gives back the
// reduced picture: a picture whose colours all come from the map reduces to itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/icon/icon_format.h"
#include "formats/icon/icon_loader.h"
#include "tests/support/child_process.h"
#include "tests/support/ppm_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// An image as packed RGB, three bytes a pixel, row after row.
struct Picture {
  int width;
  int height;
  std::string rgb;
  std::string p6() const {
    std::vector<int> samples;
    // Read as unsigned char, since a byte above 127 would turn negative where char is signed.
    for (unsigned char c : rgb) samples.push_back(c);
    return ppm_p6(width, height, 255, samples);
  }
};

// A map of `colours` distinct colours in one row.
Picture colour_map(int colours, std::mt19937& random) {
  Picture map{colours, 1, {}};
  for (int i = 0; i < colours; ++i) {
    unsigned v = static_cast<unsigned>(i) * 0x9E3779u ^ (random() & 0x0F0F0F);
    // Keep the entries distinct: the index itself goes into the low bits of red and green.
    map.rgb.push_back(static_cast<char>((v >> 16 & 0xF0) | (i & 0x0F)));
    // Red's low half holds the index's low four bits and green's the high four: 0x1A puts A in red
    // and 1 in green. That tells 256 entries apart, the most a map here has.
    map.rgb.push_back(static_cast<char>((v >> 8 & 0xF0) | (i >> 4 & 0x0F)));
    map.rgb.push_back(static_cast<char>(v & 0xFF));
  }
  return map;
}

// Takes colours only from the map, which the comparison with the dumped picture relies on. The
// first pixels walk through the map in order; the rest are drawn at random.
Picture picture_from(const Picture& map, int width, int height, std::mt19937& random) {
  Picture p{width, height, {}};
  for (int i = 0; i < width * height; ++i) {
    // Every map colour appears somewhere in pictures large enough to hold them.
    int index = i < map.width ? i : static_cast<int>(random() % static_cast<unsigned>(map.width));
    p.rgb.append(map.rgb, static_cast<std::size_t>(index) * 3, 3);
  }
  return p;
}

// The smallest number of planes that can tell the colours apart, at least 1: 2 colours need 1, 3
// need 2, 129 and 256 need 8.
int depth_for(int colours) {
  int d = 1;
  while ((1 << d) < colours) ++d;
  return d;
}

struct Case {
  const char* type;
  // The icon_type number expected in the file for the type name.
  int code;
  int colours;
  int images;
};

TEST(IconRoundTrip, IconbakeOutputLoadsAndDumpsBack) {
  const std::string iconbake = build_path("converter/iconbake");
  if (!std::filesystem::exists(iconbake)) GTEST_SKIP() << "iconbake is not built in this tree";
  const std::string icondump = build_path("tools/icondump/icondump");
  // Colour counts of 3, 5, 9, 17, 33, 65 and 129 are each one more than a power of two, the point
  // where another plane becomes necessary.
  const Case cases[] = {
      {"disk", 1, 2, 1},      {"drawer", 2, 3, 2},   {"tool", 3, 5, 1},  {"project", 4, 9, 2},
      {"garbage", 5, 17, 1},  {"device", 6, 33, 2},  {"kick", 7, 65, 1}, {"appicon", 8, 129, 2},
      {"project", 4, 256, 1}, {"drawer", 2, 256, 2}, {"tool", 3, 2, 2},
  };
  // A fixed seed gives the same pictures on each run, so a failure can be repeated.
  std::mt19937 random(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ", " + std::to_string(c.colours) + " colours, " +
                 std::to_string(c.images) + " image(s)");
    TempDir dir;
    Picture map = colour_map(c.colours, random);
    std::string map_path = dir.write("map.ppm", map.p6());
    std::vector<Picture> pictures{picture_from(map, 17 + c.colours % 23, 1 + c.colours % 7, random),
                                  picture_from(map, 33, 16, random)};
    std::vector<std::string> argv{iconbake, "-type", c.type, "-map", map_path};
    for (int i = 0; i < c.images; ++i)
      argv.push_back(dir.write("pic" + std::to_string(i) + ".ppm", pictures[i].p6()));
    ProgramResult baked = run_program(argv);
    ASSERT_EQ(baked.exit_status, 0) << baked.err;
    std::string icon_path = dir.write("icon.info", baked.out);

    IconHandle icon(icon_load_file(icon_path.c_str()));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->version, 1);
    EXPECT_EQ(icon->icon_type, c.code);
    // The box takes the size of the first picture even when a second of another size follows.
    EXPECT_EQ(icon->box_width, pictures[0].width);
    EXPECT_EQ(icon->box_height, pictures[0].height);
    EXPECT_EQ(icon->box_flags, c.images == 2 ? 6 : 5);
    EXPECT_EQ(icon->box_activation, 3);
    EXPECT_EQ(icon->box_kind, 1);
    EXPECT_EQ(icon->user_data, 1u);
    EXPECT_EQ(icon->position_x, INT32_MIN);
    EXPECT_EQ(icon->position_y, INT32_MIN);
    EXPECT_EQ(icon->default_tool, nullptr);
    EXPECT_EQ(icon->tool_types, nullptr);
    EXPECT_EQ(icon->tool_window, nullptr);
    EXPECT_EQ(icon->stack_size, 0u);
    ASSERT_EQ(icon->drawer != nullptr, icon_type_has_drawer(c.code));
    if (icon->drawer) {
      EXPECT_EQ(icon->drawer->win_width, 400);
      EXPECT_EQ(icon->drawer->window_flags, 0x0240027Fu);
      EXPECT_EQ(icon->drawer->window_ref_3, PRESENT_MARK);
      EXPECT_EQ(icon->drawer->drawer_flags, 0u);
    }
    ASSERT_EQ(icon->select_image != nullptr, c.images == 2);
    const IconImage* images[] = {icon->image, icon->select_image};
    for (int i = 0; i < c.images; ++i) {
      const IconImage& img = *images[i];
      EXPECT_EQ(img.img_width, pictures[i].width);
      EXPECT_EQ(img.img_height, pictures[i].height);
      // Depth follows the size of the map, not the colours in use: at 256 colours the first
      // picture is 20 x 5, only 100 pixels, and still needs 8 planes.
      EXPECT_EQ(img.img_depth, depth_for(c.colours));
      // One bit for each plane: 5 planes give 31, 8 give 255.
      EXPECT_EQ(img.plane_mask, static_cast<std::uint8_t>((1u << img.img_depth) - 1));
      EXPECT_EQ(img.plane_fill, 0);
      EXPECT_NE(img.img_data, nullptr);

      // Images are numbered from 1 here, and icondump gets the map that iconbake used.
      ProgramResult dumped =
          run_program({icondump, "-image", std::to_string(i + 1), "-map", map_path, icon_path});
      ASSERT_EQ(dumped.exit_status, 0) << dumped.err;
      EXPECT_EQ(dumped.err, "");
      // Compared outside EXPECT_EQ so that a mismatch does not print two binary pictures.
      EXPECT_TRUE(dumped.out == pictures[i].p6()) << "image " << i + 1 << " differs";
    }
  }
}

}  // namespace
