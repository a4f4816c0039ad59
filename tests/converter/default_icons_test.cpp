// The default icons baked at build time decode back to their source pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/icon/icon_format.h"
#include "formats/ppm/ppm_reader.h"
#include "tests/converter/converter_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// EXPECT is used here because gtest's ASSERT macros need a function that returns void. A file that
// cannot be opened records a failure and yields a default-constructed picture.
PpmPicture read_picture(const std::string& path) {
  PpmPicture p;
  std::FILE* f = std::fopen(path.c_str(), "r");
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return p;
  EXPECT_EQ(read_ppm(f, p), PpmStatus::ok) << path;
  std::fclose(f);
  return p;
}

TEST(DefaultIcons, DecodeToTheirSourcePictures) {
  const std::string source = ORVEX_SOURCE_DIR;
  const PpmPicture map = read_picture(source + "/data/system.map");
  // Eight colours need three bit planes, the depth asserted for each icon below.
  ASSERT_EQ(map.pixel_count(), 8u);
  const int first_pens[4][3] = {
      {0xaa, 0xaa, 0xaa}, {0, 0, 0}, {0xff, 0xff, 0xff}, {0x66, 0x88, 0xbb}};
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(map.samples[3 * i + c], first_pens[i][c]);
  }
  // Type codes start at 1 and the name table at 0, so code 1 reads ICON_TYPE_NAMES[0].
  for (int code = 1; code <= 8; ++code) {
    const std::string name = ICON_TYPE_NAMES[code - 1];
    const std::string icon = read_file(build_path("data/icons/def_" + name + ".info"));
    const PpmPicture picture = read_picture(source + "/data/icons/" + name + ".ppm");
    ASSERT_GT(icon.size(), ICON_HEADER_SIZE) << name;
    EXPECT_EQ(be16_at(icon, IconHeaderLayout::magic), ICON_MAGIC);
    EXPECT_EQ(icon[IconHeaderLayout::icon_type], code) << name;
    const bool drawer = icon_type_has_drawer(code);
    // The drawer record, when the type has one, sits between the icon header and the image header
    // and shifts all that follows.
    const std::size_t image = ICON_HEADER_SIZE + (drawer ? DRAWER_RECORD_SIZE : 0);
    const int width = static_cast<int>(be16_at(icon, image + ImageHeaderLayout::img_width));
    const int height = static_cast<int>(be16_at(icon, image + ImageHeaderLayout::img_height));
    const int depth = static_cast<int>(be16_at(icon, image + ImageHeaderLayout::img_depth));
    ASSERT_EQ(width, picture.width);
    ASSERT_EQ(height, picture.height);
    ASSERT_EQ(depth, 3);
    // The exact length is settled first, so the plane reads below stay inside the file.
    ASSERT_EQ(icon.size(), image + IMAGE_HEADER_SIZE + plane_data_size(width, height, depth) +
                               (drawer ? DRAWER_EXTENSION_SIZE : 0))
        << name;
    const std::size_t planes = image + IMAGE_HEADER_SIZE;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int index = 0;
        for (int p = 0; p < depth; ++p) {
          // Planes are stored one after another, each with all its rows. Pixel x = 9 is in byte 1
          // of its row, under mask 0x40.
          const auto byte = static_cast<unsigned char>(
              icon[planes + (static_cast<std::size_t>(p) * height + y) * row_bytes(width) + x / 8]);
          // Plane p supplies bit p of the index: bits set in planes 0 and 2 give 1 + 4 = 5.
          if (byte & (0x80 >> (x % 8))) index |= 1 << p;
        }
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        for (int c = 0; c < 3; ++c) {
          // Colours are compared, not indices, so the icon is judged by what it shows through the
          // map.
          ASSERT_EQ(map.samples[3 * static_cast<std::size_t>(index) + c], picture.samples[at + c])
              << name << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
