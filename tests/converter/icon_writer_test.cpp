/*
 * Checks the icon writer byte by byte, from the big-endian primitives up to whole files. Each test
 * writes into an OutputCapture and then reads fields back at their layout offsets or compares
 * complete byte strings. The pieces must be written in file order: icon header, then an image
 * header and its planes for each image, then the tail. The same type and optional texts go to both
 * the header and the tail, since the header announces what the tail stores. The last test compares
 * every plane packer the machine supports with a simple bytewise packer kept here as the
 * reference.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "formats/icon/icon_writer.h"
#include "tests/converter/converter_test_util.h"

namespace {

// Takes a plain function pointer, so the lambdas passed to it cannot capture anything. It suits
// calls whose arguments are all constants.
std::string written(void (*write)(std::FILE*)) {
  OutputCapture out;
  write(out.get());
  return out.bytes();
}

TEST(PutBe, MostSignificantByteFirstHigherBitsIgnored) {
  OutputCapture out;
  // The 16-bit form keeps the low half, so 0x12345678 comes out as 56 78.
  put_be16(out.get(), 0x12345678);
  put_be32(out.get(), 0x89ABCDEF);
  EXPECT_EQ(out.bytes(), std::string("\x56\x78\x89\xAB\xCD\xEF"));
}

// A 1 x 1 icon whose single pixel has index 1 at depth 1.
void write_one_pixel_icon(std::FILE* f, IconType type, int images) {
  // The buffer holds 16 entries for one pixel because rows are padded to a multiple of 16 pixels.
  // The padding stays 0 and appears as zero bits in the plane word.
  const std::vector<std::uint8_t> indices = [] {
    std::vector<std::uint8_t> v(16, 0);
    v[0] = 1;
    return v;
  }();
  write_icon_header(f, type, images, 1, 1, std::nullopt, std::nullopt, std::nullopt, 0);
  // Each image is its header directly followed by its planes; the header above was already told
  // how many to expect.
  for (int i = 0; i < images; ++i) {
    write_image_header(f, 1, 1, 1);
    write_image_planes(f, indices, 16, 1, 1);
  }
  write_icon_tail(f, type, std::nullopt, std::nullopt, std::nullopt);
}

TEST(IconWriter, ProjectIconHeaderFieldByField) {
  OutputCapture out;
  write_one_pixel_icon(out.get(), ICON_PROJECT, 1);
  const std::string b = out.bytes();
  // 78 bytes of icon header, 20 of image header and one 2-byte plane row make 100.
  ASSERT_EQ(b.size(), 100u);
  using H = IconHeaderLayout;
  // Each row gives an offset, a field width in bytes and the expected value. Image fields are
  // placed from offset 78, where the icon header ends, and the plane word from 98.
  const struct {
    std::size_t at;
    int width;
    std::uint32_t value;
  } fields[] = {
      {H::magic, 2, 0xE310},
      {H::version, 2, 1},
      {H::next_ref, 4, 0},
      {H::box_left, 2, 0},
      {H::box_top, 2, 0},
      {H::box_width, 2, 1},
      {H::box_height, 2, 1},
      {H::box_flags, 2, 5},
      {H::box_activation, 2, 3},
      {H::box_kind, 2, 1},
      {H::image_ref, 4, PRESENT_MARK},
      {H::select_image_ref, 4, 0},
      {H::text_ref, 4, 0},
      {H::exclude_mask, 4, 0},
      {H::special_ref, 4, 0},
      {H::box_id, 2, 0},
      {H::user_data, 4, 1},
      {H::icon_type, 1, 4},
      {H::pad, 1, 0},
      {H::default_tool_ref, 4, 0},
      {H::tool_types_ref, 4, 0},
      {H::position_x, 4, 0x80000000},
      {H::position_y, 4, 0x80000000},
      {H::drawer_ref, 4, 0},
      {H::tool_window_ref, 4, 0},
      {H::stack_size, 4, 0},
      // image header
      {78 + ImageHeaderLayout::img_left, 2, 0},
      {78 + ImageHeaderLayout::img_top, 2, 0},
      {78 + ImageHeaderLayout::img_width, 2, 1},
      {78 + ImageHeaderLayout::img_height, 2, 1},
      {78 + ImageHeaderLayout::img_depth, 2, 1},
      {78 + ImageHeaderLayout::img_data_ref, 4, PRESENT_MARK},
      {78 + ImageHeaderLayout::plane_mask, 1, 1},
      {78 + ImageHeaderLayout::plane_fill, 1, 0},
      {78 + ImageHeaderLayout::next_image_ref, 4, 0},
      // plane data: one 16-bit word, the pixel in bit 7 of the first byte
      {98, 2, 0x8000},
  };
  for (const auto& f : fields) {
    // The width picks the reader. The single-byte case goes through unsigned char so that a value
    // of 0x80 or more would not turn negative before the comparison.
    const std::uint32_t got = f.width == 4   ? be32_at(b, f.at)
                              : f.width == 2 ? be16_at(b, f.at)
                                             : static_cast<unsigned char>(b[f.at]);
    EXPECT_EQ(got, f.value) << "offset " << f.at;
  }
}

TEST(IconWriter, DrawerTypesCarryRecordAndExtension) {
  for (IconType type : {ICON_DISK, ICON_DRAWER, ICON_GARBAGE, ICON_DEVICE}) {
    OutputCapture out;
    write_one_pixel_icon(out.get(), type, 1);
    const std::string b = out.bytes();
    // A 56-byte drawer record after the header and a 6-byte extension at the end raise the 100
    // bytes of a plain icon to 162.
    ASSERT_EQ(b.size(), 162u) << type;
    EXPECT_EQ(b[IconHeaderLayout::icon_type], type);
    EXPECT_EQ(be32_at(b, IconHeaderLayout::drawer_ref), PRESENT_MARK);
    using D = DrawerRecordLayout;
    // The drawer record starts right after the 78-byte icon header and ends at 134, where the
    // image header begins.
    const std::size_t d = 78;
    EXPECT_EQ(be16_at(b, d + D::win_left), 50u);
    EXPECT_EQ(be16_at(b, d + D::win_top), 50u);
    EXPECT_EQ(be16_at(b, d + D::win_width), 400u);
    EXPECT_EQ(be16_at(b, d + D::win_height), 100u);
    EXPECT_EQ(static_cast<unsigned char>(b[d + D::pen_a]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(b[d + D::pen_b]), 0xFF);
    EXPECT_EQ(be32_at(b, d + D::event_flags), 0u);
    EXPECT_EQ(be32_at(b, d + D::window_flags), 0x0240027Fu);
    EXPECT_EQ(be32_at(b, d + D::window_ref_1), 0u);
    EXPECT_EQ(be32_at(b, d + D::window_ref_2), 0u);
    EXPECT_EQ(be32_at(b, d + D::window_ref_3), PRESENT_MARK);
    EXPECT_EQ(be32_at(b, d + D::window_ref_4), 0u);
    EXPECT_EQ(be32_at(b, d + D::window_ref_5), 0u);
    EXPECT_EQ(be16_at(b, d + D::win_min_width), 90u);
    EXPECT_EQ(be16_at(b, d + D::win_min_height), 40u);
    EXPECT_EQ(be16_at(b, d + D::win_max_width), 0xFFFFu);
    EXPECT_EQ(be16_at(b, d + D::win_max_height), 0xFFFFu);
    EXPECT_EQ(be16_at(b, d + D::window_kind), 1u);
    EXPECT_EQ(be32_at(b, d + D::drawer_x), 0u);
    EXPECT_EQ(be32_at(b, d + D::drawer_y), 0u);
    EXPECT_EQ(be16_at(b, 134 + ImageHeaderLayout::img_width), 1u);  // image header follows
    // The image header ends at 154 and the single plane row at 156, so the extension is the last
    // six bytes, all zero here.
    EXPECT_EQ(b.substr(156), std::string(6, '\0'));
  }
  // The other four types have neither record nor extension, and their drawer reference must be 0
  // to say so.
  for (IconType type : {ICON_TOOL, ICON_PROJECT, ICON_KICK, ICON_APPICON}) {
    OutputCapture out;
    write_one_pixel_icon(out.get(), type, 1);
    const std::string b = out.bytes();
    EXPECT_EQ(b.size(), 100u) << type;
    EXPECT_EQ(be32_at(b, IconHeaderLayout::drawer_ref), 0u);
  }
}

TEST(IconWriter, TwoImagesFlagAndSizesOfTheFirst) {
  OutputCapture out;
  // Buffers are sized by stride, not width: 17 pixels round up to 32 and 5 round up to 16. Filling
  // the second with 3 sets both of its planes.
  const std::vector<std::uint8_t> a(32 * 2, 0), b(16 * 3, 3);
  // The icon header takes the size of the first image, 17 x 2. The second image differs in size
  // and depth, which shows that each image header carries its own values.
  write_icon_header(out.get(), ICON_TOOL, 2, 17, 2, std::nullopt, std::nullopt, std::nullopt, 0);
  write_image_header(out.get(), 17, 2, 1);
  write_image_planes(out.get(), a, 32, 2, 1);
  write_image_header(out.get(), 5, 3, 2);
  write_image_planes(out.get(), b, 16, 3, 2);
  write_icon_tail(out.get(), ICON_TOOL, std::nullopt, std::nullopt, std::nullopt);
  const std::string s = out.bytes();
  // The first image has 2 rows of 4 bytes in one plane, the second 2 bytes x 3 rows x 2 planes: 78
  // + 20 + 8 + 20 + 12 = 138.
  ASSERT_EQ(s.size(), 78u + 20 + 2 * 4 + 20 + 2 * 3 * 2);
  // Two images give flags 6, where a single image gives 5, and the select image reference becomes
  // non-zero.
  EXPECT_EQ(be16_at(s, IconHeaderLayout::box_flags), 6u);
  EXPECT_EQ(be32_at(s, IconHeaderLayout::select_image_ref), PRESENT_MARK);
  EXPECT_EQ(be16_at(s, IconHeaderLayout::box_width), 17u);
  EXPECT_EQ(be16_at(s, IconHeaderLayout::box_height), 2u);
  const std::size_t second = 78 + 20 + 8;
  EXPECT_EQ(be16_at(s, second + ImageHeaderLayout::img_width), 5u);
  EXPECT_EQ(be16_at(s, second + ImageHeaderLayout::img_height), 3u);
  EXPECT_EQ(be16_at(s, second + ImageHeaderLayout::img_depth), 2u);
  // The mask has one bit for each plane: depth 2 gives binary 11, which is 3.
  EXPECT_EQ(static_cast<unsigned char>(s[second + ImageHeaderLayout::plane_mask]), 0x03);
  // Index 3 in the first 16 columns: both planes hold 0xFF, 0xFF per row.
  EXPECT_EQ(s.substr(second + 20), std::string(12, '\xFF'));
}

// Each case sets a few pixels in an otherwise zero buffer and states the full plane data, planes
// in order from bit 0 upwards.
TEST(IconWriter, PlanesPackBitPOfEightPixelsMostSignificantFirst) {
  struct Case {
    const char* what;
    int width, height, depth;
    std::vector<std::pair<int, int>> pixels;  // (offset in the index buffer, index)
    std::string planes;
  };
  // The expected strings pass their length because they contain zero bytes, which would otherwise
  // end them. In the last case 0xA5 has bits 0, 2, 5 and 7 set, so those four planes hold 0x40 in
  // their second byte, the place of pixel 9.
  const Case cases[] = {
      {"1 0 0 0 0 0 0 1", 8, 1, 1, {{0, 1}, {7, 1}}, std::string("\x81\x00", 2)},
      {"index 5 top left at depth 3",
       3,
       1,
       3,
       {{0, 5}},
       std::string("\x80\x00\x00\x00\x80\x00", 6)},
      {"17 wide: rows of 4 bytes",
       17,
       2,
       1,
       {{16, 1}, {32, 1}},
       std::string("\x00\x00\x80\x00\x80\x00\x00\x00", 8)},
      {"each bit to its own plane, pixel 9",
       10,
       1,
       8,
       {{9, 0xA5}},
       std::string("\x00\x40\x00\x00\x00\x40\x00\x00\x00\x00\x00\x40\x00\x00\x00\x40", 16)},
  };
  for (const Case& c : cases) {
    // Rounds up to 16 pixels: 17 becomes 32. This is why offset 32 in the 17-wide case is the
    // first pixel of the second row.
    const int stride = (c.width + 15) / 16 * 16;
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(stride) * c.height, 0);
    for (auto [at, v] : c.pixels)
      indices[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v);
    OutputCapture out;
    write_image_planes(out.get(), indices, stride, c.height, c.depth);
    const std::string got = out.bytes();
    // The size is computed from the true width, so this also checks that plane_data_size rounds
    // rows the same way as the stride.
    EXPECT_EQ(got.size(), plane_data_size(c.width, c.height, c.depth)) << c.what;
    EXPECT_EQ(got, c.planes) << c.what;
  }
}

TEST(IconWriter, TailWritesAnnouncedTextsThenDrawerExtension) {
  OutputCapture out;
  // The empty string is included to show that an empty tool type still takes an entry of its own
  // in the tail.
  const std::string_view types[] = {"A=1", ""};
  write_icon_header(out.get(), ICON_DRAWER, 1, 1, 1, "sh", ToolTypes(types), "win", 4096);
  const std::string header = out.bytes();
  EXPECT_EQ(be32_at(header, IconHeaderLayout::default_tool_ref), PRESENT_MARK);
  EXPECT_EQ(be32_at(header, IconHeaderLayout::tool_types_ref), PRESENT_MARK);
  EXPECT_EQ(be32_at(header, IconHeaderLayout::tool_window_ref), PRESENT_MARK);
  EXPECT_EQ(be32_at(header, IconHeaderLayout::stack_size), 4096u);

  OutputCapture tail;
  write_icon_tail(tail.get(), ICON_DRAWER, "sh", ToolTypes(types), "win");
  using namespace std::string_literals;
  // Each text has a 32-bit length that counts its closing zero, so "sh" is stored as 3 and the
  // empty string as 1. Ahead of the two tool types stands 12, which is 4 x (2 + 1). The s suffix
  // keeps the embedded zeros, and the six final zeros are the drawer extension.
  EXPECT_EQ(tail.bytes(),
            "\0\0\0\3sh\0"s
            "\0\0\0\x0c"s
            "\0\0\0\4A=1\0"s
            "\0\0\0\1\0"s
            "\0\0\0\4win\0"s
            "\0\0\0\0\0\0"s);
  // With no texts and a type without a drawer there is nothing to append.
  EXPECT_EQ(written([](std::FILE* f) {
              write_icon_tail(f, ICON_TOOL, std::nullopt, std::nullopt, std::nullopt);
            }),
            "");
}

TEST(IconWriter, WidthsBeyondTheLoaderLimitAreWrittenAllTheSame) {
  // Fields keep their low 16 bits: 70000 is 0x11170 and is stored as 0x1170, while 2001 fits as
  // 0x07D1. Depth 8 fills the plane mask to 0xFF.
  EXPECT_EQ(written([](std::FILE* f) { write_image_header(f, 70000, 2001, 8); }),
            std::string("\0\0\0\0\x11\x70\x07\xd1\0\x08\0\x12\x34\x56\xff\0\0\0\0\0", 20));
}

// The plane data as the writer first produced it: one byte at a time, bit 7 from the first of
// eight pixels, rows missing from a short buffer as 0.
std::string reference_planes(const std::vector<std::uint8_t>& indices, int stride, int height,
                             int depth) {
  std::string out;
  const auto row = static_cast<std::size_t>(stride);
  // Counts the complete rows the buffer holds. For the 40 x 6 shape with 4 rows the stride is 48,
  // so 192 / 48 = 4 and rows 4 and 5 come out as zeros.
  const std::size_t present = std::min<std::size_t>(height, indices.size() / row);
  for (int p = 0; p < depth; ++p) {
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      // Works by stride, so padding columns are packed too. A stride of 24 gives 3 bytes a row.
      for (std::size_t x = 0; x + 8 <= row; x += 8) {
        unsigned byte = 0;
        for (int b = 0; b < 8; ++b) {
          // The row test comes first, so the buffer is not read for a missing row.
          const unsigned bit = y < present ? (indices[y * row + x + b] >> p) & 1u : 0u;
          byte |= bit << (7 - b);
        }
        out += static_cast<char>(byte);
      }
    }
  }
  return out;
}

// Every packer the machine can run gives the reference bytes, in one thread or several:
// random indices of every depth, odd widths, strides from 16 to beyond one output piece, short
// buffers, strides that are not multiples of 16.
TEST(IconWriter, EveryPlanePackerMatchesTheBytewiseReference) {
  // A fixed seed gives the same indices on every run, so a mismatch can be reproduced.
  std::mt19937 random(12345);
  const struct {
    int width, height;
    int stride;        // 0: the width rounded up to 16
    int rows_present;  // rows in the buffer; -1: all
  } shapes[] = {{1, 1, 0, -1},      {7, 3, 0, -1},      {17, 5, 0, -1},   {31, 2, 0, -1},
                {33, 9, 0, -1},     {63, 4, 0, -1},     {65, 3, 0, -1},   {999, 7, 0, -1},
                {2000, 140, 0, -1}, {4000, 530, 0, -1}, {3001, 1, 0, -1}, {40, 6, 0, 4},
                {24, 3, 24, -1},    {8, 2, 8, -1},      {40, 2, 40, -1},  {4000, 530, 0, 300}};
  for (const auto& shape : shapes) {
    for (int depth = 1; depth <= 8; ++depth) {
      // The one picture large enough to be written in several pieces: the full depth.
      if (shape.height > 500 && depth != 8) continue;
      const int stride = shape.stride != 0 ? shape.stride : (shape.width + 15) / 16 * 16;
      const int rows = shape.rows_present < 0 ? shape.height : shape.rows_present;
      std::vector<std::uint8_t> indices(static_cast<std::size_t>(stride) * rows, 0);
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < shape.width; ++x) {
          // The mask keeps indices inside the depth: depth 3 gives 0 to 7. Columns past the width
          // keep their initial 0.
          indices[static_cast<std::size_t>(y) * stride + x] =
              static_cast<std::uint8_t>(random() & ((1u << depth) - 1));
        }
      }
      const std::string expected = reference_planes(indices, stride, shape.height, depth);
      for (PlanePacker packer : {PlanePacker::portable, PlanePacker::sse2, PlanePacker::avx2}) {
        // A packer the processor cannot run is skipped, so the set compared depends on the
        // machine.
        if (!plane_packer_supported(packer)) continue;
        for (int threads : {1, 3}) {
          SCOPED_TRACE("packer " + std::to_string(static_cast<int>(packer)) + ", " +
                       std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                       ", depth " + std::to_string(depth) + ", threads " + std::to_string(threads));
          OutputCapture out;
          write_image_planes(out.get(), indices, stride, shape.height, depth, packer, threads);
          // Fatal, because one mismatch can print a very long string; the trace above names the
          // combination.
          ASSERT_EQ(out.bytes(), expected);
        }
      }
    }
  }
  EXPECT_TRUE(plane_packer_supported(best_plane_packer()));
}

}  // namespace
