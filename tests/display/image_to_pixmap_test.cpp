// image_to_pixmap on a real 24-bit TrueColor Xvfb: every pixel read back and compared.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/display/icon_render.h"
#include "tests/display/test_images.h"
#include "tests/display/x_fixture.h"

namespace {

// Differs from zero and from the palette's values 0x123400 to 0x1234ff, so a background pixel read
// back cannot pass for an image pixel.
constexpr unsigned long BACKGROUND = 0x00aaaaaa;

// 256 distinct pixel values: entry i is 0x123400 + i.
std::vector<std::uint64_t> test_palette(int entries) {
  std::vector<std::uint64_t> palette(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) palette[static_cast<size_t>(i)] = 0x123400 + i;
  return palette;
}

unsigned long rgb(Rgb c) {
  return static_cast<unsigned long>(c[0]) << 16 | static_cast<unsigned long>(c[1]) << 8 | c[2];
}

// gtest builds a new object for each test, so each one has its own server, window and palette, and
// may replace the palette without touching the next test.
class ImageToPixmap : public ::testing::Test {
 protected:
  XTestScreen x{24};
  std::vector<std::uint64_t> palette = test_palette(256);

  // Calls image_to_pixmap with the fixture's screen and BACKGROUND. A width or height of 0 asks
  // for the image's own. The default mask fits the 256 entries of palette; a test that shortens
  // palette must pass a smaller mask, or indices could run past its end. The pixmap belongs to the
  // caller.
  Pixmap render(const IconImage* image, int width, int height, ImageColors* colors = nullptr,
                int palette_mask = 255) {
    Pixmap pixmap = image_to_pixmap(x.display, x.window, x.gc, BACKGROUND, palette.data(),
                                    palette_mask, image, width, height, colors);
    // Makes the server carry out the drawing now, so an X error it causes is reported inside this
    // call and not at some later request.
    XSync(x.display, False);
    return pixmap;
  }
};

// One rule for turning planes into a palette index: the planes fill the set bits of mask from the
// lowest up, set bits left over are 0, and the bits outside mask come from fill.
struct PlanarCase {
  const char* name;
  int depth;
  std::uint8_t mask;
  std::uint8_t fill;
  // Palette index expected for the plane bits 0 .. 7 of a pixel.
  std::vector<int> index_of_bits;
};

// With mask 5 and fill 0xff the fixed part is 0xff & ~5 = 0xfa. Plane bits 2 (plane 0 clear, plane
// 1 set) put a one in the second set bit of the mask, bit 2, which gives 0xfa | 4 = 0xfe.
TEST_F(ImageToPixmap, PlanarRuleFillsTheMaskedBitsFromThePlanes) {
  const PlanarCase cases[] = {
      {"mask 5: plane 0 is bit 0, plane 1 is bit 2, the rest from the fill",
       2,
       5,
       0xff,
       {0xfa, 0xfb, 0xfe, 0xff, 0xfa, 0xfb, 0xfe, 0xff}},
      {"mask 6, one plane: plane 0 is bit 1, bit 2 stays 0",
       1,
       6,
       0xff,
       {0xf9, 0xfb, 0xf9, 0xfb, 0xf9, 0xfb, 0xf9, 0xfb}},
      {"mask 0: the fill alone", 3, 0, 0x2d, {0x2d, 0x2d, 0x2d, 0x2d, 0x2d, 0x2d, 0x2d, 0x2d}},
      {"selected bits beyond the planes stay 0", 3, 0xff, 0xf0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"depth 0: the fill outside the mask",
       0,
       0x0f,
       0xff,
       {0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xf0, 0xf0}},
      {"mask 0x90 with two planes: bits 4 and 7",
       2,
       0x90,
       0x01,
       {0x01, 0x11, 0x81, 0x91, 0x01, 0x11, 0x81, 0x91}},
  };
  constexpr int W = 5, H = 3;
  for (const PlanarCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bits(W * H);
    for (int i = 0; i < W * H; ++i) bits[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i % 8);
    // At depth 0 there are no plane bytes at all, yet make_image still gives a non-null img_data
    // that points at its one spare byte, so this tests the depth and not missing data.
    const int planes = c.depth > 0 ? c.depth : 0;
    ImagePtr image =
        make_image({W, H, c.depth, 0, 0, c.mask, c.fill}, planar_bytes(W, H, planes, 2, bits));
    Pixmap pixmap = render(image.get(), 0, 0);
    ASSERT_NE(pixmap, 0u);
    std::vector<unsigned long> got = read_pixels(x.display, pixmap, W, H);
    for (int i = 0; i < W * H; ++i) {
      EXPECT_EQ(got[static_cast<size_t>(i)],
                0x123400u + static_cast<unsigned>(c.index_of_bits[static_cast<size_t>(i % 8)]))
          << "pixel " << i;
    }
    XFreePixmap(x.display, pixmap);
  }
}

// The widths include both sides of a word boundary. Width 17 needs 3 bytes for its bits but takes
// 4, and width 33 needs 5 but takes 6; a reader that rounds to bytes would go wrong from the
// second row on.
TEST_F(ImageToPixmap, PlaneRowsAreWholeSixteenBitWords) {
  const struct {
    int width;
    int stride;
  } cases[] = {{1, 2}, {16, 2}, {17, 4}, {20, 4}, {33, 6}};
  constexpr int H = 3;
  for (auto c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<std::uint8_t> bits(static_cast<size_t>(c.width * H));
    for (int y = 0; y < H; ++y) {
      for (int x0 = 0; x0 < c.width; ++x0) {
        bits[static_cast<size_t>(y * c.width + x0)] =
            static_cast<std::uint8_t>((x0 * 7 + y * 3 + 1) % 4);
      }
    }
    ImagePtr image =
        make_image({c.width, H, 2, 0, 0, 0x03, 0}, planar_bytes(c.width, H, 2, c.stride, bits));
    Pixmap pixmap = render(image.get(), 0, 0);
    ASSERT_NE(pixmap, 0u);
    std::vector<unsigned long> got = read_pixels(x.display, pixmap, c.width, H);
    for (size_t i = 0; i < bits.size(); ++i)
      EXPECT_EQ(got[i], 0x123400u + bits[i]) << "pixel " << i;
    XFreePixmap(x.display, pixmap);
  }
}

TEST_F(ImageToPixmap, PaletteMaskFoldsIndicesIntoASmallPalette) {
  palette = test_palette(8);  // a 64-byte reply
  const std::vector<std::uint8_t> bits = {9, 15, 7, 0};
  ImagePtr image = make_image({4, 1, 4}, planar_bytes(4, 1, 4, 2, bits));
  // Mask 7 keeps the low three bits of an index: 9 becomes 1 and 15 becomes 7, which keeps all
  // four indices inside the eight entries.
  Pixmap pixmap = render(image.get(), 0, 0, nullptr, 7);
  ASSERT_NE(pixmap, 0u);
  EXPECT_EQ(read_pixels(x.display, pixmap, 4, 1),
            (std::vector<unsigned long>{0x123401, 0x123407, 0x123407, 0x123400}));
}

TEST_F(ImageToPixmap, ImageIsPutAtItsOffsetOverTheBackground) {
  const struct {
    const char* name;
    // The image's offset in the pixmap, then the size asked for. A size of 0 or less is replaced
    // by the image's own, each direction by itself: width 6 with height 0 gives 6 x 3.
    int left, top, width, height;
    unsigned expect_w, expect_h;
  } cases[] = {
      {"own size", 0, 0, 0, 0, 4, 3},
      {"negative size means own size", 0, 0, -1, -5, 4, 3},
      {"larger pixmap, image at an offset", 2, 1, 8, 6, 8, 6},
      {"image partly beyond the pixmap", 6, 4, 8, 6, 8, 6},
      {"smaller pixmap cuts the image", 0, 0, 2, 2, 2, 2},
      {"negative offset", -1, -2, 4, 3, 4, 3},
      {"only the width given", 1, 0, 6, 0, 6, 3},
  };
  constexpr int W = 4, H = 3;
  std::vector<std::uint8_t> bits(W * H);
  for (int i = 0; i < W * H; ++i) bits[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i + 1);
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr image = make_image({W, H, 4, c.left, c.top}, planar_bytes(W, H, 4, 2, bits));
    Pixmap pixmap = render(image.get(), c.width, c.height);
    ASSERT_NE(pixmap, 0u);
    DrawableSize size = drawable_size(x.display, pixmap);
    EXPECT_EQ(size.width, c.expect_w);
    EXPECT_EQ(size.height, c.expect_h);
    EXPECT_EQ(size.depth, 24u);
    const int pw = static_cast<int>(size.width), ph = static_cast<int>(size.height);
    std::vector<unsigned long> got = read_pixels(x.display, pixmap, pw, ph);
    for (int py = 0; py < ph; ++py) {
      for (int px = 0; px < pw; ++px) {
        // Maps a pixmap pixel back to the image. With offset -1, -2 the pixmap's corner (0, 0) is
        // image pixel (1, 2), whose value is bits[9] = 10, so 0x12340a is expected there.
        const int ix = px - c.left, iy = py - c.top;
        const bool inside = ix >= 0 && ix < W && iy >= 0 && iy < H;
        const unsigned long expected =
            inside ? 0x123400u + bits[static_cast<size_t>(iy * W + ix)] : BACKGROUND;
        EXPECT_EQ(got[static_cast<size_t>(py * pw + px)], expected) << px << "," << py;
      }
    }
    XFreePixmap(x.display, pixmap);
  }
}

TEST_F(ImageToPixmap, ChunkyImageDrawsItsOwnColoursAndRecordsThem) {
  const std::vector<Rgb> colours = {
      {{0x10, 0x20, 0x30}}, {{0xff, 0x00, 0x80}}, {{0x00, 0x00, 0x00}}, {{0xfe, 0xdc, 0xba}}};
  // Index 7 is beyond the 4 colours; index 1 is the transparent one: it shows the background.
  const std::vector<std::uint8_t> indices = {0, 1, 2, 3, 7, 1, 3, 0};
  ImagePtr image =
      make_image({4, 2, CHUNKY_IMAGE_DEPTH, 1, 1},
                 chunky_bytes(indices, colours, HAS_PALETTE_FLAG | HAS_TRANSPARENT_FLAG, 1));
  ImageColors record{};
  Pixmap pixmap = render(image.get(), 6, 4, &record);
  ASSERT_NE(pixmap, 0u);
  std::vector<unsigned long> got = read_pixels(x.display, pixmap, 6, 4);
  for (int py = 0; py < 4; ++py) {
    for (int px = 0; px < 6; ++px) {
      const int ix = px - 1, iy = py - 1;
      unsigned long expected = BACKGROUND;
      if (ix >= 0 && ix < 4 && iy >= 0 && iy < 2) {
        const int index = indices[static_cast<size_t>(iy * 4 + ix)];
        // The transparent index shows the background although the table has a colour for it, and
        // an index past the table is drawn as pixel 0. Index 2 is black and also reads as 0.
        expected = index == 1  ? BACKGROUND
                   : index < 4 ? rgb(colours[static_cast<size_t>(index)])
                               : 0;
      }
      EXPECT_EQ(got[static_cast<size_t>(py * 6 + px)], expected) << px << "," << py;
    }
  }
  // On TrueColor the pixel values follow from the visual: nothing is allocated or recorded.
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_EQ(record.num_pixels, 0);
  EXPECT_EQ(record.colormap, x.colormap);
  free_image_colors(x.display, &record);
  EXPECT_EQ(record.pixels, nullptr);
}

TEST_F(ImageToPixmap, ChunkyImageWithAllTwoHundredFiftySixColours) {
  // Every colour distinct except a repeated pair, each pixel drawing a different index.
  std::vector<Rgb> colours;
  for (int i = 0; i < 256; ++i) {
    colours.push_back({{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                        static_cast<std::uint8_t>(i * 37)}});
  }
  colours[200] = colours[7];
  std::vector<std::uint8_t> indices(256);
  for (int i = 0; i < 256; ++i)
    indices[static_cast<size_t>(i)] = static_cast<std::uint8_t>(255 - i);
  ImagePtr image =
      make_image({16, 16, CHUNKY_IMAGE_DEPTH}, chunky_bytes(indices, colours, HAS_PALETTE_FLAG));
  ImageColors record{};
  Pixmap pixmap = render(image.get(), 0, 0, &record);
  ASSERT_NE(pixmap, 0u);
  EXPECT_EQ(record.num_pixels, 0);
  std::vector<unsigned long> got = read_pixels(x.display, pixmap, 16, 16);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(got[static_cast<size_t>(i)], rgb(colours[indices[static_cast<size_t>(i)]]))
        << "pixel " << i;
  }
  free_image_colors(x.display, &record);
}

// Colours of its own may have to be allocated, and the record is where they are handed back.
// Without one the call gives None even on this screen, where nothing would be allocated.
TEST_F(ImageToPixmap, ChunkyImageWithOwnColoursNeedsARecord) {
  ImagePtr image = make_image({2, 1, CHUNKY_IMAGE_DEPTH},
                              chunky_bytes({0, 1}, {{{1, 2, 3}}, {{4, 5, 6}}}, HAS_PALETTE_FLAG));
  EXPECT_EQ(render(image.get(), 0, 0, nullptr), 0u);
}

TEST_F(ImageToPixmap, ChunkyImageWithoutColoursIsDrawnInPixelZero) {
  const std::vector<std::uint8_t> indices = {0, 1, 2, 200, 5, 9};
  for (bool with_record : {true, false}) {
    SCOPED_TRACE(with_record ? "with a record" : "without a record");
    // No colour table follows the indices, so 200 is no more out of range than 0: each index is
    // drawn as pixel 0. The pixmap is one column wider than the image, and that column shows the
    // background.
    ImagePtr image = make_image({3, 2, CHUNKY_IMAGE_DEPTH}, chunky_bytes(indices, {}, 0));
    // Filled with values the call must replace when it gets the record, and which must survive
    // when it does not.
    ImageColors record{nullptr, 5, 1234};
    Pixmap pixmap = render(image.get(), 4, 2, with_record ? &record : nullptr);
    ASSERT_NE(pixmap, 0u);
    EXPECT_EQ(read_pixels(x.display, pixmap, 4, 2),
              (std::vector<unsigned long>{0, 0, 0, BACKGROUND, 0, 0, 0, BACKGROUND}));
    if (with_record) {
      EXPECT_EQ(record.pixels, nullptr);
      EXPECT_EQ(record.num_pixels, 0);
      EXPECT_EQ(record.colormap, x.colormap);
    } else {
      EXPECT_EQ(record.num_pixels, 5);
      EXPECT_EQ(record.colormap, 1234u);
    }
  }
}

TEST_F(ImageToPixmap, MissingArgumentsGiveNoneAndLeaveTheRecordAlone) {
  ImagePtr image = make_image({2, 1, CHUNKY_IMAGE_DEPTH},
                              chunky_bytes({0, 1}, {{{1, 2, 3}}, {{4, 5, 6}}}, HAS_PALETTE_FLAG));
  ImagePtr no_data = make_image({2, 1, CHUNKY_IMAGE_DEPTH}, chunky_bytes({0, 1}, {}, 0));
  no_data->img_data = nullptr;
  // An address the call must neither free nor replace: it is on the stack.
  unsigned long sentinel[1] = {77};
  ImageColors record{sentinel, 1, 99};
  const std::uint64_t* p = palette.data();
  // Calls image_to_pixmap directly, since render fills in most of these arguments. Each call
  // leaves out one and keeps the others valid, so the refusal can come only from that one.
  EXPECT_EQ(image_to_pixmap(nullptr, x.window, x.gc, 0, p, 255, image.get(), 0, 0, &record), 0u);
  EXPECT_EQ(image_to_pixmap(x.display, 0, x.gc, 0, p, 255, image.get(), 0, 0, &record), 0u);
  EXPECT_EQ(image_to_pixmap(x.display, x.window, nullptr, 0, p, 255, image.get(), 0, 0, &record),
            0u);
  EXPECT_EQ(image_to_pixmap(x.display, x.window, x.gc, 0, p, 255, nullptr, 0, 0, &record), 0u);
  EXPECT_EQ(image_to_pixmap(x.display, x.window, x.gc, 0, p, 255, no_data.get(), 0, 0, &record),
            0u);
  EXPECT_EQ(record.pixels, sentinel);
  EXPECT_EQ(record.num_pixels, 1);
  EXPECT_EQ(record.colormap, 99u);
}

TEST_F(ImageToPixmap, PlanarImageWithoutPaletteEntriesGivesNone) {
  ImagePtr image = make_image({2, 1, 1}, planar_bytes(2, 1, 1, 2, {0, 1}));
  // A mask of -1 says there are no entries, so even index 0 cannot be looked up; the next call has
  // a usable mask but no table.
  EXPECT_EQ(render(image.get(), 0, 0, nullptr, -1), 0u);
  EXPECT_EQ(image_to_pixmap(x.display, x.window, x.gc, 0, nullptr, 7, image.get(), 0, 0, nullptr),
            0u);
  // A chunky image does not need the palette.
  ImagePtr chunky = make_image({2, 1, CHUNKY_IMAGE_DEPTH}, chunky_bytes({0, 1}, {}, 0));
  EXPECT_NE(image_to_pixmap(x.display, x.window, x.gc, 0, nullptr, -1, chunky.get(), 0, 0, nullptr),
            0u);
}

TEST_F(ImageToPixmap, ImageWithoutPixelsGivesNone) {
  // The size asked for is 8 x 8 and there are bytes behind the image, so the result depends on the
  // image's own width and height.
  for (auto [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-2, 3}}) {
    ImagePtr image = make_image({w, h, 1}, std::vector<std::uint8_t>(16, 0xff));
    EXPECT_EQ(render(image.get(), 8, 8), 0u) << w << "x" << h;
  }
}

TEST_F(ImageToPixmap, BoxBeyondAnyIconIsCutToTheIconLimit) {
  // A header may give a box of up to 32767 x 32767; no icon image is larger than 2000 x 2000.
  ImagePtr image = make_image({2, 1, 1, 1, 0}, planar_bytes(2, 1, 1, 2, {1, 0}));
  struct Case {
    int width, height;
    unsigned want_width, want_height;
  };
  // Each direction is cut by itself, and a height of 0 takes the image's own, so 2000 x 0 becomes
  // 2000 x 1.
  for (const Case& c : {Case{32767, 32767, 2000, 2000}, Case{2001, 3, 2000, 3},
                        Case{5, 40000, 5, 2000}, Case{2000, 0, 2000, 1}}) {
    Pixmap pixmap = render(image.get(), c.width, c.height);
    ASSERT_NE(pixmap, 0u) << c.width << "x" << c.height;
    DrawableSize size = drawable_size(x.display, pixmap);
    EXPECT_EQ(size.width, c.want_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.want_height) << c.width << "x" << c.height;
    // The image starts at x = 1, so (0, 0) is background and (1, 0) has index 1. The far corner
    // shows that the background fill reaches the end of the cut size.
    EXPECT_EQ(read_pixel(x.display, pixmap, 0, 0), BACKGROUND);
    EXPECT_EQ(read_pixel(x.display, pixmap, 1, 0), palette[1]);
    EXPECT_EQ(read_pixel(x.display, pixmap, static_cast<int>(size.width) - 1,
                         static_cast<int>(size.height) - 1),
              BACKGROUND);
    XFreePixmap(x.display, pixmap);
  }
}

// A server whose memory another client has all but used up: it refuses a pixmap of an icon's
// largest size (2000 x 2000, 16 MB at 24 bits) and grants everything small.
class ImageToPixmapOnAFullServer : public ::testing::Test {
 protected:
  XTestScreen x{24, std::size_t{64} << 20};
  // The memory is taken through a connection of its own, and the server frees what that client
  // holds when the connection closes.
  Display* other = nullptr;
  void SetUp() override {
    other = x.server.open();
    fill_server_memory(other, std::size_t{1} << 20);
  }
  // Runs before x is destroyed, so the server is still there when this connection closes.
  void TearDown() override { XCloseDisplay(other); }
};

TEST_F(ImageToPixmapOnAFullServer, PixmapThatCannotBeMadeGivesNoneAndTheColoursBack) {
  ImagePtr image = make_image({2, 1, CHUNKY_IMAGE_DEPTH},
                              chunky_bytes({0, 1}, {{{1, 2, 3}}, {{4, 5, 6}}}, HAS_PALETTE_FLAG));
  for (auto [w, h] : {std::pair{32767, 32767}, std::pair{2000, 2000}}) {
    ImageColors record{};
    EXPECT_EQ(image_to_pixmap(x.display, x.window, x.gc, BACKGROUND, nullptr, -1, image.get(), w, h,
                              &record),
              0u);
    EXPECT_EQ(record.pixels, nullptr);
  }
  // The refusal ended neither the process nor the connection, and later requests work.
  ImageColors record{};
  Pixmap small = image_to_pixmap(x.display, x.window, x.gc, BACKGROUND, nullptr, -1, image.get(), 0,
                                 0, &record);
  ASSERT_NE(small, 0u);
  EXPECT_EQ(read_pixel(x.display, small, 1, 0), 0x040506u);
  free_image_colors(x.display, &record);
}

TEST_F(ImageToPixmapOnAFullServer, OtherErrorsStillReachTheHandlerInstalledBefore) {
  ImagePtr image = make_image({2, 1, CHUNKY_IMAGE_DEPTH},
                              chunky_bytes({0, 1}, {{{1, 2, 3}}, {{4, 5, 6}}}, HAS_PALETTE_FLAG));
  // Installed before the call, so this is the handler that must still get errors other than the
  // refusal of the pixmap.
  XErrorTrap trap(x.display);
  // An error of an earlier request that is still on its way when the pixmap is asked for.
  XFreePixmap(x.display, 0x1fffff);
  ImageColors record{};
  EXPECT_EQ(image_to_pixmap(x.display, x.window, x.gc, BACKGROUND, nullptr, -1, image.get(), 2000,
                            2000, &record),
            0u);
  // The refusal of the large pixmap must not appear here, because the call deals with that error
  // itself.
  EXPECT_EQ(trap.errors(), std::vector<int>{BadPixmap});
}

}  // namespace
