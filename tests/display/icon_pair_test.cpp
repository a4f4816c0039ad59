// render_icon_pair_on on an 8-bit PseudoColor Xvfb whose memory another client can use up, with
// the window manager played by an in-process peer: both images drawn and at the server when it
// returns, and pixmaps the server refuses given back as 0 with their colours.

// gtest before Xlib, whose None and Bool macros clash with it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "support/display/display_connection.h"
#include "support/display/icon_render.h"
#include "support/display/render_cache.h"
#include "tests/display/test_images.h"
#include "tests/display/x_fixture.h"
#include "tests/support/module_peer.h"

namespace {

constexpr unsigned long BACKGROUND = 1;

class RenderIconPair : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // With 64 MB of data the server grants small pixmaps and, once another client has taken
    // nearly all of it, refuses a 2000 x 2000 one (4 MB at 8 bits).
    screen = new XTestScreen(8, std::size_t{64} << 20);
    use_display(screen->server);
  }
  static void TearDownTestSuite() {
    render_cache_reset();
    delete screen;
    screen = nullptr;
  }
  void SetUp() override {
    render_cache_reset();
    peer->on(CMD_QUERY_ICON_PALETTE, PeerReply::pixels({10, 11, 12, 13}));
    peer->start(screen->window);
    ASSERT_TRUE(render_target(get_display(), screen->window, &target));
  }

  static XTestScreen* screen;
  std::unique_ptr<ModulePeer> peer = std::make_unique<ModulePeer>();
  RenderTarget target{};
  // Plane bits 1, 3, 2: palette entries 11, 13, 12.
  ImagePtr planar = make_image({3, 1, 2}, planar_bytes(3, 1, 2, 2, {1, 3, 2}));
  ImagePtr chunky = make_image(
      {2, 1, CHUNKY_IMAGE_DEPTH},
      chunky_bytes({1, 0}, {{{0x12, 0x34, 0x56}}, {{0x65, 0x43, 0x21}}}, HAS_PALETTE_FLAG));
};

XTestScreen* RenderIconPair::screen = nullptr;

TEST_F(RenderIconPair, BothImagesAreAtTheServerWhenItReturns) {
  ImageColors normal_colors{}, select_colors{};
  IconPixmaps pixmaps = render_icon_pair_on(target, BACKGROUND, planar.get(), chunky.get(), 4, 1,
                                            &normal_colors, &select_colors);
  ASSERT_NE(pixmaps.normal, 0u);
  ASSERT_NE(pixmaps.selected, 0u);
  // Read through the test's own connection without syncing the rendering's: the pair synced.
  EXPECT_EQ(read_pixels(screen->display, pixmaps.normal, 4, 1),
            (std::vector<unsigned long>{11, 13, 12, BACKGROUND}));
  ASSERT_EQ(select_colors.num_pixels, 2);
  EXPECT_EQ(read_pixels(screen->display, pixmaps.selected, 4, 1),
            (std::vector<unsigned long>{select_colors.pixels[1], select_colors.pixels[0],
                                        BACKGROUND, BACKGROUND}));
  EXPECT_EQ(normal_colors.pixels, nullptr);
  free_image_colors(get_display(), &select_colors);

  // No selected image: no second pixmap.
  pixmaps = render_icon_pair_on(target, BACKGROUND, chunky.get(), nullptr, 0, 0, &normal_colors,
                                &select_colors);
  EXPECT_NE(pixmaps.normal, 0u);
  EXPECT_EQ(pixmaps.selected, 0u);
  EXPECT_EQ(normal_colors.num_pixels, 2);
  free_image_colors(get_display(), &normal_colors);
}

TEST_F(RenderIconPair, RefusedPixmapsAreZeroWithTheirColoursGivenBack) {
  Display* display = get_display();
  const int before = free_colour_cells(screen->display, screen->colormap);
  Display* other = screen->server.open();
  ASSERT_GT(fill_server_memory(other, std::size_t{1} << 20), 0);

  ImageColors normal_colors{}, select_colors{};
  {
    // Neither the refusal nor the drawing on the pixmaps that were never made reaches the
    // error handler. The images are of an icon's largest size: the pixmaps never grow far
    // beyond their images.
    ImagePtr large =
        make_image({2000, 2000, CHUNKY_IMAGE_DEPTH},
                   chunky_bytes(std::vector<std::uint8_t>(2000 * 2000, 1),
                                {{{0x12, 0x34, 0x56}}, {{0x65, 0x43, 0x21}}}, HAS_PALETTE_FLAG));
    XErrorTrap trap(display);
    IconPixmaps pixmaps = render_icon_pair_on(target, BACKGROUND, large.get(), large.get(), 2000,
                                              2000, &normal_colors, &select_colors);
    EXPECT_EQ(pixmaps.normal, 0u);
    EXPECT_EQ(pixmaps.selected, 0u);
    EXPECT_EQ(trap.errors(), std::vector<int>{});
  }
  EXPECT_EQ(normal_colors.pixels, nullptr);
  EXPECT_EQ(select_colors.pixels, nullptr);
  EXPECT_EQ(free_colour_cells(screen->display, screen->colormap), before);

  // Small pixmaps are still granted, and drawn.
  IconPixmaps pixmaps = render_icon_pair_on(target, BACKGROUND, planar.get(), chunky.get(), 0, 0,
                                            &normal_colors, &select_colors);
  ASSERT_NE(pixmaps.normal, 0u);
  ASSERT_NE(pixmaps.selected, 0u);
  EXPECT_EQ(read_pixels(screen->display, pixmaps.normal, 3, 1),
            (std::vector<unsigned long>{11, 13, 12}));
  free_image_colors(display, &select_colors);
  XCloseDisplay(other);
}

TEST_F(RenderIconPair, PixmapsAreTheBoxBoundedByWhatTheImagesCanShow) {
  // Outside its images a pixmap shows only background: a box far beyond them (a header may say
  // 32767 x 32767) gives pixmaps of the images' extent and a margin of 64, the same for both.
  struct Case {
    const char* name;
    ImageShape normal, selected;  // a selected width of 0: no selected image
    int box_width, box_height;
    unsigned want_width, want_height;
  } cases[] = {
      {"forged box around 1 x 1", {1, 1, 2}, {0, 0, 2}, 32767, 32767, 65, 65},
      {"box as large as the image", {32, 20, 2}, {0, 0, 2}, 32, 20, 32, 20},
      {"box a little larger", {32, 20, 2}, {0, 0, 2}, 40, 36, 40, 36},
      {"box smaller than the image", {32, 20, 2}, {0, 0, 2}, 16, 8, 16, 8},
      {"box of the image's own size", {32, 20, 2}, {0, 0, 2}, 0, 0, 32, 20},
      {"offset counts", {10, 10, 2, 6, 2}, {0, 0, 2}, 32767, 100, 80, 76},
      {"offset counts up to the margin", {1, 1, 2, 30000, -5}, {0, 0, 2}, 32767, 32767, 129, 65},
      {"the larger image bounds both", {64, 8, 2}, {16, 40, 2}, 100, 200, 100, 104},
      {"selected image beyond a small box", {8, 8, 2}, {70, 70, 2}, 300, 300, 134, 134},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto planar_of = [](const ImageShape& shape) {
      const int stride = ((shape.width + 15) >> 3) & ~1;
      const std::vector<std::uint8_t> bits(static_cast<std::size_t>(shape.width * shape.height), 1);
      return make_image(shape, planar_bytes(shape.width, shape.height, 2, stride, bits));
    };
    ImagePtr normal = planar_of(c.normal);
    ImagePtr selected = c.selected.width ? planar_of(c.selected) : nullptr;
    ImageColors normal_colors{}, select_colors{};
    IconPixmaps pixmaps =
        render_icon_pair_on(target, BACKGROUND, normal.get(), selected.get(), c.box_width,
                            c.box_height, &normal_colors, &select_colors);
    ASSERT_NE(pixmaps.normal, 0u);
    for (Pixmap pixmap : {pixmaps.normal, pixmaps.selected}) {
      if (!pixmap) continue;
      DrawableSize size = drawable_size(screen->display, pixmap);
      EXPECT_EQ(size.width, c.want_width);
      EXPECT_EQ(size.height, c.want_height);
      XFreePixmap(screen->display, pixmap);
    }
    EXPECT_EQ(pixmaps.selected != 0, c.selected.width != 0);
  }
  // The image is drawn at its offset, the rest is background.
  ImagePtr offset = make_image({1, 1, 2, 3, 2}, planar_bytes(1, 1, 2, 2, {1}));
  ImageColors normal_colors{}, select_colors{};
  IconPixmaps pixmaps = render_icon_pair_on(target, BACKGROUND, offset.get(), nullptr, 32767, 32767,
                                            &normal_colors, &select_colors);
  ASSERT_NE(pixmaps.normal, 0u);
  ASSERT_EQ(drawable_size(screen->display, pixmaps.normal).width, 68u);
  const std::vector<unsigned long> pixels = read_pixels(screen->display, pixmaps.normal, 68, 67);
  EXPECT_EQ(pixels[2 * 68 + 3], 11u);
  EXPECT_EQ(pixels[2 * 68 + 2], BACKGROUND);
  EXPECT_EQ(pixels[66 * 68 + 67], BACKGROUND);
  XFreePixmap(screen->display, pixmaps.normal);
}

TEST_F(RenderIconPair, OtherErrorsStillReachTheErrorHandler) {
  // A colormap that was freed: its BadColor errors are not the pair's to swallow.
  Display* display = get_display();
  Colormap own = XCreateColormap(display, screen->window,
                                 DefaultVisual(display, DefaultScreen(display)), AllocNone);
  RenderTarget stale = target;
  stale.colormap = own;
  XFreeColormap(display, own);
  XErrorTrap trap(display);
  ImageColors normal_colors{}, select_colors{};
  IconPixmaps pixmaps = render_icon_pair_on(stale, BACKGROUND, chunky.get(), chunky.get(), 0, 0,
                                            &normal_colors, &select_colors);
  // The two images share their two colours: each is asked for once.
  EXPECT_EQ(trap.errors(), std::vector<int>(2, BadColor));
  EXPECT_NE(pixmaps.normal, 0u);
  EXPECT_NE(pixmaps.selected, 0u);
  EXPECT_EQ(normal_colors.num_pixels, 0);
  free_image_colors(display, &normal_colors);
  free_image_colors(display, &select_colors);
}

TEST_F(RenderIconPair, TheColormapSeesTheNormalImagesColoursFirst) {
  // Two cells are free: the normal image's two new colours take them, the selected image's new
  // colour finds none and takes the nearest colour the colormap holds.
  Display* spare = screen->server.open();
  unsigned long two[2];
  ASSERT_TRUE(XAllocColorCells(spare, screen->colormap, False, nullptr, 0, two, 2));
  XSync(spare, False);
  Display* other = screen->server.open();
  fill_colormap(other, screen->colormap);
  XCloseDisplay(spare);
  ASSERT_EQ(free_colour_cells(screen->display, screen->colormap), 2);

  ImagePtr third = make_image({1, 1, CHUNKY_IMAGE_DEPTH},
                              chunky_bytes({0}, {{{0x0f, 0xf0, 0x77}}}, HAS_PALETTE_FLAG));
  ImageColors normal_colors{}, select_colors{};
  IconPixmaps pixmaps = render_icon_pair_on(target, BACKGROUND, chunky.get(), third.get(), 0, 0,
                                            &normal_colors, &select_colors);
  ASSERT_NE(pixmaps.normal, 0u);
  ASSERT_NE(pixmaps.selected, 0u);
  ASSERT_EQ(normal_colors.num_pixels, 2);
  for (int i = 0; i < 2; ++i) {
    XColor c{};
    c.pixel = normal_colors.pixels[i];
    XQueryColor(screen->display, screen->colormap, &c);
    EXPECT_EQ(c.red >> 8, i == 0 ? 0x12 : 0x65);
  }
  ASSERT_EQ(select_colors.num_pixels, 1);
  EXPECT_EQ(read_pixels(screen->display, pixmaps.selected, 1, 1),
            std::vector<unsigned long>{select_colors.pixels[0]});
  free_image_colors(get_display(), &normal_colors);
  free_image_colors(get_display(), &select_colors);
  XCloseDisplay(other);
}

TEST_F(RenderIconPair, RenderingsThatStopEarlyLeaveTheColormapAsItWas) {
  // The palette cannot be had for either image: nothing is rendered, the records stay as they
  // were, and the colours asked for ahead are given back without an error.
  peer.reset();
  peer = std::make_unique<ModulePeer>();
  peer->once(CMD_QUERY_ICON_PALETTE, PeerReply::failure());
  peer->once(CMD_QUERY_ICON_PALETTE, PeerReply::failure());
  peer->start(screen->window);
  const int before = free_colour_cells(screen->display, screen->colormap);
  unsigned long held[1] = {42};
  ImageColors normal_colors{held, 1, 7}, select_colors{held, 1, 7};
  XErrorTrap trap(get_display());
  IconPixmaps pixmaps = render_icon_pair_on(target, BACKGROUND, chunky.get(), chunky.get(), 0, 0,
                                            &normal_colors, &select_colors);
  EXPECT_EQ(pixmaps.normal, 0u);
  EXPECT_EQ(pixmaps.selected, 0u);
  EXPECT_EQ(normal_colors.pixels, held);
  EXPECT_EQ(select_colors.pixels, held);
  EXPECT_EQ(trap.errors(), std::vector<int>{});
  EXPECT_EQ(free_colour_cells(screen->display, screen->colormap), before);
}

}  // namespace
