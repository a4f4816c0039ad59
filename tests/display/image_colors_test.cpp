// Chunky colours on an 8-bit PseudoColor Xvfb, where allocating a colour takes a cell: the
// cells this client holds are counted before and after.
#include <X11/Xproto.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/display/icon_render.h"
#include "tests/display/test_images.h"
#include "tests/display/x_fixture.h"

namespace {

// The server is a plain member, so each test has its own, and a colormap filled or memory used up
// by one test cannot reach the next. The tests call image_to_pixmap directly, without a peer or a
// render cache.
class ImageColorsOn : public ::testing::Test {
 protected:
  explicit ImageColorsOn(std::size_t memory_limit) : x{8, memory_limit} {}

  XTestScreen x;
  // Members are initialised in the order they are declared, and the image below is built from
  // these colours, so they must stay above it.
  const std::vector<Rgb> new_colours = {
      {{0x12, 0x34, 0x56}}, {{0x65, 0x43, 0x21}}, {{0x0f, 0xf0, 0x77}}};
  ImagePtr image = make_image({3, 1, CHUNKY_IMAGE_DEPTH},
                              chunky_bytes({0, 1, 2}, new_colours, HAS_PALETTE_FLAG));

  // No palette is passed, with a mask of -1, so this suits chunky images only. A width or height
  // of 0 takes the image's own size. The sync brings in any X errors before the caller looks at
  // its trap.
  Pixmap render(const IconImage* img, int width, ImageColors* colors, int height = 0) {
    Pixmap pixmap =
        image_to_pixmap(x.display, x.window, x.gc, 1, nullptr, -1, img, width, height, colors);
    XSync(x.display, False);
    return pixmap;
  }
};

class ImageColorsPseudoColor : public ImageColorsOn {
 protected:
  ImageColorsPseudoColor() : ImageColorsOn(0) {}
};

// A server whose memory another client has all but used up: it refuses a pixmap of an icon's
// largest size (2000 x 2000, 4 MB at 8 bits) and grants everything small.
class ImageColorsOnAFullServer : public ImageColorsOn {
 protected:
  ImageColorsOnAFullServer() : ImageColorsOn(std::size_t{64} << 20) {}
  void SetUp() override {
    // This client's pixmaps last as long as its connection, so it stays open for the whole test.
    // TearDown closes it before the fixture's server is destroyed.
    other = x.server.open();
    fill_server_memory(other, std::size_t{1} << 20);
  }
  void TearDown() override { XCloseDisplay(other); }

  Display* other = nullptr;
};

// Three colours new to the colormap cost three cells, held through the record after the drawing is
// done. Freeing the record must bring the count back to where it began and clear the pointer.
TEST_F(ImageColorsPseudoColor, ColoursAreHeldUntilFreed) {
  const int before = free_colour_cells(x.display, x.colormap);
  ImageColors record{};
  Pixmap pixmap = render(image.get(), 0, &record);
  ASSERT_NE(pixmap, 0u);
  ASSERT_EQ(record.num_pixels, 3);
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before - 3);
  std::vector<unsigned long> drawn = read_pixels(x.display, pixmap, 3, 1);
  // The image's indices are 0, 1, 2 in order, so the drawn row equals the record's pixels one for
  // one.
  EXPECT_EQ(drawn, std::vector<unsigned long>(record.pixels, record.pixels + 3));
  for (int i = 0; i < 3; ++i) {
    XColor c{};
    c.pixel = record.pixels[i];
    XQueryColor(x.display, x.colormap, &c);
    // X colours have 16 bits a channel. Multiplying by 257 repeats the byte: 0x12 becomes 0x1212.
    EXPECT_EQ(c.red, new_colours[static_cast<size_t>(i)][0] * 257);
    EXPECT_EQ(c.green, new_colours[static_cast<size_t>(i)][1] * 257);
    EXPECT_EQ(c.blue, new_colours[static_cast<size_t>(i)][2] * 257);
  }
  free_image_colors(x.display, &record);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before);
}

TEST_F(ImageColorsOnAFullServer, FailedPixmapGivesTheNewColoursBack) {
  const int before = free_colour_cells(x.display, x.colormap);
  ImageColors record{};
  // The image is only 3 x 1; it is the box of 2000 x 2000 that makes the server refuse the pixmap.
  EXPECT_EQ(render(image.get(), 2000, &record, 2000), 0u);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before);
}

TEST_F(ImageColorsOnAFullServer, FailedRenderingGivesBackWhatTheRecordHeld) {
  // A planar rendering that fails also releases the colours the record held before.
  ImageColors record{};
  // This rendering succeeds and leaves three cells held in the record, which the failing one below
  // is given.
  ASSERT_NE(render(image.get(), 0, &record), 0u);
  const int held = free_colour_cells(x.display, x.colormap);
  std::vector<std::uint64_t> palette = {5, 6};
  ImagePtr planar = make_image({2, 1, 1}, planar_bytes(2, 1, 1, 2, {0, 1}));
  // Called directly because the fixture's render passes no palette. The two entries go with a mask
  // of 1.
  EXPECT_EQ(image_to_pixmap(x.display, x.window, x.gc, 1, palette.data(), 1, planar.get(), 2000,
                            2000, &record),
            0u);
  EXPECT_EQ(record.pixels, nullptr);
  // The count was taken with the three cells in use, so their release shows as three more free
  // ones.
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), held + 3);
}

TEST_F(ImageColorsPseudoColor, ColoursTheFullColormapRefusesTakeTheNearestItHolds) {
  Display* other = x.server.open();
  fill_colormap(other, x.colormap);
  ASSERT_EQ(free_colour_cells(x.display, x.colormap), 0);

  const int screen = DefaultScreen(x.display);
  const unsigned long white = WhitePixel(x.display, screen);
  // White is a shared read-only cell; the other colour finds no free cell and takes the nearest
  // colour the colormap holds.
  ImagePtr img = make_image(
      {3, 1, CHUNKY_IMAGE_DEPTH},
      chunky_bytes({0, 1, 0}, {{{0xff, 0xff, 0xff}}, {{0x12, 0x34, 0x56}}}, HAS_PALETTE_FLAG));
  ImageColors record{};
  Pixmap pixmap = render(img.get(), 0, &record);
  ASSERT_NE(pixmap, 0u);
  const std::vector<unsigned long> drawn = read_pixels(x.display, pixmap, 3, 1);
  EXPECT_EQ(drawn[0], white);
  EXPECT_EQ(drawn[2], white);
  const std::uint8_t refused[3] = {0x12, 0x34, 0x56};
  const std::vector<unsigned long> nearest = nearest_cells(x.display, x.colormap, refused);
  EXPECT_NE(std::find(nearest.begin(), nearest.end(), drawn[1]), nearest.end()) << drawn[1];

  XErrorTrap trap(x.display);
  free_image_colors(x.display, &record);
  EXPECT_EQ(trap.errors(), std::vector<int>{}) << "freed a pixel this client does not hold";
  XCloseDisplay(other);
}

// Four entries name two distinct colours. The record keeps one pixel for each entry, repeats
// included, because the server counts each allocation of a shared cell.
TEST_F(ImageColorsPseudoColor, RepeatedColoursAreAllocatedAndFreedOncePerEntry) {
  const int before = free_colour_cells(x.display, x.colormap);
  const Rgb a = {{0x21, 0x43, 0x65}}, b = {{0x66, 0x55, 0x44}};
  ImagePtr img = make_image({4, 1, CHUNKY_IMAGE_DEPTH},
                            chunky_bytes({0, 1, 2, 3}, {a, b, a, a}, HAS_PALETTE_FLAG));
  ImageColors record{};
  Pixmap pixmap = render(img.get(), 0, &record);
  ASSERT_NE(pixmap, 0u);
  ASSERT_EQ(record.num_pixels, 4);
  const std::vector<unsigned long> held(record.pixels, record.pixels + 4);
  EXPECT_EQ(held[2], held[0]);
  EXPECT_EQ(held[3], held[0]);
  EXPECT_NE(held[1], held[0]);
  EXPECT_EQ(read_pixels(x.display, pixmap, 4, 1), held);
  // The repeated colour shares one cell, which this client now holds three times.
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before - 2);

  XErrorTrap trap(x.display);
  // The repeated pixel must be freed three times. Freed just once, its cell would stay taken and
  // the count would end at before - 1.
  free_image_colors(x.display, &record);
  EXPECT_EQ(trap.errors(), std::vector<int>{});
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before);
}

TEST_F(ImageColorsPseudoColor, AllocationsAfterARefusedOneStillSucceed) {
  // Another client takes every cell but the two a third one holds and then gives back.
  Display* spare = x.server.open();
  unsigned long two[2];
  ASSERT_TRUE(XAllocColorCells(spare, x.colormap, False, nullptr, 0, two, 2));
  XSync(spare, False);
  Display* other = x.server.open();
  fill_colormap(other, x.colormap);
  XCloseDisplay(spare);
  ASSERT_EQ(free_colour_cells(x.display, x.colormap), 2);

  const int screen = DefaultScreen(x.display);
  const unsigned long white = WhitePixel(x.display, screen);
  const Rgb w = {{0xff, 0xff, 0xff}}, n1 = {{0x12, 0x34, 0x56}}, n2 = {{0x65, 0x43, 0x21}},
            n3 = {{0x0f, 0xf0, 0x77}};
  // n3 finds no cell and takes the nearest the colormap holds; the colours after it are still
  // given.
  ImagePtr img =
      make_image({6, 1, CHUNKY_IMAGE_DEPTH},
                 chunky_bytes({0, 1, 2, 3, 4, 5}, {w, n1, n2, n3, n1, w}, HAS_PALETTE_FLAG));
  ImageColors record{};
  Pixmap pixmap = render(img.get(), 0, &record);
  ASSERT_NE(pixmap, 0u);
  ASSERT_EQ(record.num_pixels, 6);
  const unsigned long p1 = record.pixels[1], p2 = record.pixels[2], p3 = record.pixels[3];
  EXPECT_EQ(std::vector<unsigned long>(record.pixels, record.pixels + 6),
            (std::vector<unsigned long>{white, p1, p2, p3, p1, white}));
  EXPECT_EQ(read_pixels(x.display, pixmap, 6, 1),
            (std::vector<unsigned long>{white, p1, p2, p3, p1, white}));
  const std::vector<unsigned long> nearest = nearest_cells(x.display, x.colormap, n3.data());
  EXPECT_NE(std::find(nearest.begin(), nearest.end(), p3), nearest.end()) << p3;
  for (auto [pixel, rgb] : {std::pair{p1, n1}, std::pair{p2, n2}}) {
    XColor c{};
    c.pixel = pixel;
    XQueryColor(x.display, x.colormap, &c);
    EXPECT_EQ(c.red, rgb[0] * 257);
    EXPECT_EQ(c.green, rgb[1] * 257);
    EXPECT_EQ(c.blue, rgb[2] * 257);
  }
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), 0);

  XErrorTrap trap(x.display);
  free_image_colors(x.display, &record);
  EXPECT_EQ(trap.errors(), std::vector<int>{});
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), 2);
  XCloseDisplay(other);
}

TEST_F(ImageColorsPseudoColor, ErrorsOtherThanAFullColormapReachTheErrorHandlerOncePerColour) {
  // A window whose colormap was freed has none: every allocation draws BadColor, which the X
  // library hands to the error handler, as it did for one XAllocColor per colour.
  const int screen = DefaultScreen(x.display);
  Colormap own = XCreateColormap(x.display, x.window, DefaultVisual(x.display, screen), AllocNone);
  XSetWindowColormap(x.display, x.window, own);
  XFreeColormap(x.display, own);
  // Waiting here lets the setup requests finish before the trap is set, so that it sees only
  // errors from the rendering.
  XSync(x.display, False);

  XErrorTrap trap(x.display);
  ImageColors record{};
  Pixmap pixmap = render(image.get(), 0, &record);
  // One error for each of the image's three colours. The pixmap is still made, with every pixel
  // drawn as 0.
  EXPECT_EQ(trap.errors(), std::vector<int>(3, BadColor));
  ASSERT_NE(pixmap, 0u);
  EXPECT_EQ(read_pixels(x.display, pixmap, 3, 1), (std::vector<unsigned long>{0, 0, 0}));
  EXPECT_EQ(record.num_pixels, 0);
  EXPECT_EQ(record.colormap, static_cast<Colormap>(None));
  free_image_colors(x.display, &record);
}

}  // namespace
