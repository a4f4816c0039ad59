// Chunky colours on an 8-bit PseudoColor Xvfb, where allocating a colour takes a cell: the
// cells this client holds are counted before and after.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/icon_render.h"
#include "test_images.h"
#include "x_fixture.h"

namespace {

class ImageColorsOn : public ::testing::Test {
 protected:
  explicit ImageColorsOn(std::size_t memory_limit) : x{8, memory_limit} {}

  XTestScreen x;
  const std::vector<Rgb> new_colours = {
      {{0x12, 0x34, 0x56}}, {{0x65, 0x43, 0x21}}, {{0x0f, 0xf0, 0x77}}};
  ImagePtr image = make_image({3, 1, CHUNKY_IMAGE_DEPTH},
                              chunky_bytes({0, 1, 2}, new_colours, HAS_PALETTE_FLAG));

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
    other = x.server.open();
    fill_server_memory(other, std::size_t{1} << 20);
  }
  void TearDown() override { XCloseDisplay(other); }

  Display* other = nullptr;
};

TEST_F(ImageColorsPseudoColor, ColoursAreHeldUntilFreed) {
  const int before = free_color_cells(x.display, x.colormap);
  ImageColors record{};
  Pixmap pixmap = render(image.get(), 0, &record);
  ASSERT_NE(pixmap, 0u);
  ASSERT_EQ(record.num_pixels, 3);
  EXPECT_EQ(free_color_cells(x.display, x.colormap), before - 3);
  std::vector<unsigned long> drawn = read_pixels(x.display, pixmap, 3, 1);
  EXPECT_EQ(drawn, std::vector<unsigned long>(record.pixels, record.pixels + 3));
  for (int i = 0; i < 3; ++i) {
    XColor c{};
    c.pixel = record.pixels[i];
    XQueryColor(x.display, x.colormap, &c);
    EXPECT_EQ(c.red, new_colours[static_cast<size_t>(i)][0] * 257);
    EXPECT_EQ(c.green, new_colours[static_cast<size_t>(i)][1] * 257);
    EXPECT_EQ(c.blue, new_colours[static_cast<size_t>(i)][2] * 257);
  }
  free_image_colors(x.display, &record);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_EQ(free_color_cells(x.display, x.colormap), before);
}

TEST_F(ImageColorsOnAFullServer, FailedPixmapGivesTheNewColoursBack) {
  const int before = free_color_cells(x.display, x.colormap);
  ImageColors record{};
  EXPECT_EQ(render(image.get(), 2000, &record, 2000), 0u);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_EQ(free_color_cells(x.display, x.colormap), before);
}

TEST_F(ImageColorsOnAFullServer, FailedRenderingGivesBackWhatTheRecordHeld) {
  // A planar rendering that fails also releases the colours the record held before.
  ImageColors record{};
  ASSERT_NE(render(image.get(), 0, &record), 0u);
  const int held = free_color_cells(x.display, x.colormap);
  std::vector<std::uint64_t> palette = {5, 6};
  ImagePtr planar = make_image({2, 1, 1}, planar_bytes(2, 1, 1, 2, {0, 1}));
  EXPECT_EQ(image_to_pixmap(x.display, x.window, x.gc, 1, palette.data(), 1, planar.get(), 2000,
                            2000, &record),
            0u);
  EXPECT_EQ(record.pixels, nullptr);
  EXPECT_EQ(free_color_cells(x.display, x.colormap), held + 3);
}

TEST_F(ImageColorsPseudoColor, ColoursTheFullColormapRefusesAreDrawnAsZeroAndNotFreed) {
  Display* other = x.server.open();
  fill_colormap(other, x.colormap);
  ASSERT_EQ(free_color_cells(x.display, x.colormap), 0);

  const int screen = DefaultScreen(x.display);
  const unsigned long white = WhitePixel(x.display, screen);
  // White is a shared read-only cell; the other colour finds no free cell.
  ImagePtr img = make_image(
      {3, 1, CHUNKY_IMAGE_DEPTH},
      chunky_bytes({0, 1, 0}, {{{0xff, 0xff, 0xff}}, {{0x12, 0x34, 0x56}}}, HAS_PALETTE_FLAG));
  ImageColors record{};
  Pixmap pixmap = render(img.get(), 0, &record);
  ASSERT_NE(pixmap, 0u);
  EXPECT_EQ(read_pixels(x.display, pixmap, 3, 1), (std::vector<unsigned long>{white, 0, white}));
  ASSERT_EQ(record.num_pixels, 1);
  EXPECT_EQ(record.pixels[0], white);

  XErrorTrap trap(x.display);
  free_image_colors(x.display, &record);
  EXPECT_EQ(trap.errors(), std::vector<int>{}) << "freed a pixel this client does not hold";
  XCloseDisplay(other);
}

}  // namespace
