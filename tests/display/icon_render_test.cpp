// render_icon_image with the window manager played by an in-process peer over real pipes: the
// icon palette asked for once, asked again after a failure, and the GC made once.

// gtest before Xlib, whose None and Bool macros clash with it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xproto.h>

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

// No palette entry or chunky colour used in the tests below equals this value, so a background
// pixel can be told from a drawn one.
constexpr unsigned long BACKGROUND = 0x00aaaaaa;

// Entry n is 0x11 * (n + 1), so a pixel read back tells which entry drew it: 0x22 is entry 1 and
// 0x88 is entry 7.
std::vector<std::uint64_t> eight_entries() {
  return {0x000011, 0x000022, 0x000033, 0x000044, 0x000055, 0x000066, 0x000077, 0x000088};
}

// The server is shared by the suite, while each test gets a new peer. The peer is not started in
// SetUp because every test first registers its own replies and then calls start.
class RenderIconImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    screen = new XTestScreen(24);
    use_display(screen->server);
  }
  // The cache holds a GC made on this server's display, so it is emptied while the server still
  // exists.
  static void TearDownTestSuite() {
    render_cache_reset();
    delete screen;
    screen = nullptr;
  }
  // The cache outlives a test. Without the reset a palette fetched by an earlier test would be
  // reused, and the query counts and null checks below would fail.
  void SetUp() override { render_cache_reset(); }

  static XTestScreen* screen;
  std::unique_ptr<ModulePeer> peer = std::make_unique<ModulePeer>();
  // Plane bits 9, 15, 1: with an 8-entry palette they draw entries 1, 7, 1.
  ImagePtr planar = make_image({3, 1, 4}, planar_bytes(3, 1, 4, 2, {9, 15, 1}));
  // The pixel bytes 0 and 1 index the image's own two colours, so the window manager's palette
  // plays no part in what is drawn.
  ImagePtr chunky = make_image({2, 1, CHUNKY_IMAGE_DEPTH},
                               chunky_bytes({0, 1}, {{{1, 2, 3}}, {{4, 5, 6}}}, HAS_PALETTE_FLAG));

  // Draws through the rendering's own connection. The XSync makes the server finish that drawing
  // before pixels() reads the pixmap over the test's separate connection, since the server keeps
  // no order between two connections.
  Pixmap render(const IconImage* image, ImageColors* colors = nullptr) {
    Pixmap pixmap = render_icon_image(screen->window, BACKGROUND, image, 0, 0, colors);
    XSync(get_display(), False);
    return pixmap;
  }
  std::vector<unsigned long> pixels(Pixmap pixmap, int width) {
    return read_pixels(screen->display, pixmap, width, 1);
  }
  // Also checks, while counting, that each query names the test window and carries no payload, so
  // it suits only tests that render for that window.
  size_t palette_queries() const {
    size_t n = 0;
    for (const PeerCommand& c : peer->commands()) {
      if (c.code == CMD_QUERY_ICON_PALETTE) {
        EXPECT_EQ(c.window, screen->window);
        EXPECT_TRUE(c.payload.empty());
        ++n;
      }
    }
    return n;
  }
};

XTestScreen* RenderIconImage::screen = nullptr;

TEST_F(RenderIconImage, PaletteIsAskedForOnceAndTheGcMadeOnce) {
  peer->on(CMD_QUERY_ICON_PALETTE, PeerReply::pixels(eight_entries()));
  peer->start(screen->window);
  Pixmap first = render(planar.get());
  ASSERT_NE(first, 0u);
  EXPECT_EQ(pixels(first, 3), (std::vector<unsigned long>{0x22, 0x88, 0x22}));
  // Eight entries give the mask 7, which folds plane bits 9 to entry 1 (9 & 7) and leaves 15 at
  // entry 7.
  EXPECT_EQ(render_cache_palette_mask(), 7);
  GC gc = render_cache_gc();
  ASSERT_NE(gc, nullptr);

  ImageColors colors{};
  Pixmap second = render(chunky.get(), &colors);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(pixels(second, 2), (std::vector<unsigned long>{0x010203, 0x040506}));
  EXPECT_NE(render(planar.get()), 0u);
  // Three renderings, planar, chunky and planar again, share the one query made by the first.
  EXPECT_EQ(palette_queries(), 1u);
  EXPECT_EQ(render_cache_gc(), gc);
  free_image_colors(get_display(), &colors);
}

TEST_F(RenderIconImage, FailedQueryGivesNoneAndIsAskedAgain) {
  // The single failure is used up by the first query; the standing reply answers the next one.
  peer->once(CMD_QUERY_ICON_PALETTE, PeerReply::failure());
  peer->on(CMD_QUERY_ICON_PALETTE, PeerReply::pixels(eight_entries()));
  peer->start(screen->window);
  // Even a chunky image, which needs no palette, gets none; its record stays as it was.
  unsigned long held[1] = {42};
  // The record points at a stack array, so a rendering that gives up early must neither free nor
  // replace it.
  ImageColors colors{held, 1, 7};
  EXPECT_EQ(render(chunky.get(), &colors), 0u);
  EXPECT_EQ(colors.pixels, held);
  // A failure leaves nothing in the cache, which is why the next rendering asks again.
  EXPECT_EQ(render_cache_palette(), nullptr);
  Pixmap pixmap = render(planar.get());
  ASSERT_NE(pixmap, 0u);
  EXPECT_EQ(pixels(pixmap, 3), (std::vector<unsigned long>{0x22, 0x88, 0x22}));
  EXPECT_EQ(palette_queries(), 2u);
}

// A reply that succeeds with no bytes counts as a failure and is not cached, unlike a reply of a
// few bytes, which is kept.
TEST_F(RenderIconImage, EmptyReplyIsNoPaletteAndIsAskedAgain) {
  peer->once(CMD_QUERY_ICON_PALETTE, PeerReply::empty());
  peer->on(CMD_QUERY_ICON_PALETTE, PeerReply::pixels(eight_entries()));
  peer->start(screen->window);
  EXPECT_EQ(render(planar.get()), 0u);
  EXPECT_EQ(render_cache_palette(), nullptr);
  EXPECT_NE(render(planar.get()), 0u);
  EXPECT_EQ(palette_queries(), 2u);
}

TEST_F(RenderIconImage, PaletteMaskCountsWholeEntries) {
  // An entry is 8 bytes and the mask is the number of whole entries less one: 20 bytes hold 2
  // entries, the 4 left over are ignored, and the mask is 1.
  const struct {
    size_t bytes;
    int mask;
  } cases[] = {{64, 7}, {20, 1}, {8, 0}, {2048, 255}};
  for (auto c : cases) {
    SCOPED_TRACE(c.bytes);
    // With the last case's palette still cached, the new peer would never be asked and the mask
    // would stay the old one.
    render_cache_reset();
    peer.reset();  // one peer at a time
    peer = std::make_unique<ModulePeer>();
    PeerBytes body(c.bytes);
    // Each entry is one byte value repeated eight times, starting at 1. In the 2048-byte case the
    // last entry wraps to 0, which does no harm as only the mask and the pixmap's existence are
    // checked.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i / 8 + 1);
    peer->on(CMD_QUERY_ICON_PALETTE, PeerReply::bytes(body));
    peer->start(screen->window);
    EXPECT_NE(render(planar.get()), 0u);
    EXPECT_EQ(render_cache_palette_mask(), c.mask);
  }
}

TEST_F(RenderIconImage, ReplyShorterThanOneEntryDrawsNoPlanarImage) {
  peer->on(CMD_QUERY_ICON_PALETTE, PeerReply::bytes({1, 2, 3, 4, 5}));
  peer->start(screen->window);
  EXPECT_EQ(render(planar.get()), 0u);
  // Five bytes hold no whole entry, so the count less one is -1: a palette that was fetched but
  // has nothing to draw with. Chunky images still render, as they bring their own colours.
  EXPECT_EQ(render_cache_palette_mask(), -1);
  ImageColors colors{};
  Pixmap pixmap = render(chunky.get(), &colors);
  ASSERT_NE(pixmap, 0u);
  EXPECT_EQ(pixels(pixmap, 2), (std::vector<unsigned long>{0x010203, 0x040506}));
  EXPECT_EQ(render(planar.get()), 0u);
  // The short reply is kept: it is not asked for again.
  EXPECT_EQ(palette_queries(), 1u);
  free_image_colors(get_display(), &colors);
}

// The palette is available here, so each 0 comes from the missing argument alone.
TEST_F(RenderIconImage, NoImageOrNoWindowGivesNone) {
  peer->on(CMD_QUERY_ICON_PALETTE, PeerReply::pixels(eight_entries()));
  peer->start(screen->window);
  EXPECT_EQ(render(nullptr), 0u);
  EXPECT_EQ(render_icon_image(0, BACKGROUND, planar.get(), 0, 0, nullptr), 0u);
  EXPECT_NE(render_cache_gc(), nullptr);  // made by the first call, which had a window
}

TEST_F(RenderIconImage, RenderingOnATargetUsesTheAttributesAskedForOnce) {
  peer->on(CMD_QUERY_ICON_PALETTE, PeerReply::pixels(eight_entries()));
  peer->start(screen->window);
  Display* display = get_display();
  RenderTarget target;
  ASSERT_TRUE(render_target(display, screen->window, &target));
  EXPECT_EQ(target.window, screen->window);
  EXPECT_EQ(target.depth, 24);
  EXPECT_EQ(target.colormap, screen->colormap);

  // The window's colormap changes after the target was made: the target's renderings keep the
  // one it holds, a plain rendering asks and takes the new one.
  Colormap other = XCreateColormap(display, screen->window,
                                   DefaultVisual(display, DefaultScreen(display)), AllocNone);
  // Made after the target took its copy of the attributes, so the record's colormap shows which of
  // the two a rendering used.
  XSetWindowColormap(display, screen->window, other);
  ImageColors on_target{}, asked{};
  // The box is 4 wide for a 2-pixel image, which leaves two background pixels on the right; the
  // height of 0 falls back to the image's own.
  Pixmap a = render_icon_image_on(target, BACKGROUND, chunky.get(), 4, 0, &on_target);
  Pixmap b = render_icon_image(screen->window, BACKGROUND, chunky.get(), 4, 0, &asked);
  Pixmap c = render_icon_image_on(target, BACKGROUND, planar.get(), 0, 0, nullptr);
  XSync(display, False);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(on_target.colormap, screen->colormap);
  EXPECT_EQ(asked.colormap, other);
  EXPECT_EQ(read_pixels(screen->display, a, 4, 1),
            (std::vector<unsigned long>{0x010203, 0x040506, BACKGROUND, BACKGROUND}));
  // Both colormaps belong to the same visual, so equal colours give equal pixels and only the
  // records differ.
  EXPECT_EQ(read_pixels(screen->display, b, 4, 1), read_pixels(screen->display, a, 4, 1));
  EXPECT_EQ(pixels(c, 3), (std::vector<unsigned long>{0x22, 0x88, 0x22}));
  free_image_colors(display, &on_target);
  free_image_colors(display, &asked);
  // The window is shared by the suite. It gets its first colormap back before the other is freed,
  // because freeing a colormap a window still uses leaves that window with none.
  XSetWindowColormap(display, screen->window, screen->colormap);
  XFreeColormap(display, other);
  XSync(display, False);
}

TEST_F(RenderIconImage, TargetWithoutAttributesGivesNoneAfterThePaletteIsFetched) {
  peer->on(CMD_QUERY_ICON_PALETTE, PeerReply::pixels(eight_entries()));
  peer->start(screen->window);
  Display* display = get_display();
  // Creating and destroying a window yields an id that is well formed but names nothing, so asking
  // for its attributes draws BadWindow.
  Window gone = XCreateSimpleWindow(display, screen->window, 0, 0, 4, 4, 0, 0, 0);
  XDestroyWindow(display, gone);
  RenderTarget target;
  {
    XErrorTrap trap(display);
    EXPECT_FALSE(render_target(display, gone, &target));
    EXPECT_EQ(trap.errors(), std::vector<int>{BadWindow});
  }
  // A failed target still keeps its window, which the palette query below is sent for; the null
  // visual marks the missing attributes.
  EXPECT_EQ(target.window, gone);
  EXPECT_EQ(target.visual, nullptr);
  RenderTarget none;
  EXPECT_FALSE(render_target(display, 0, &none));

  unsigned long held[1] = {42};
  ImageColors colors{held, 1, 7};
  EXPECT_EQ(render_icon_image_on(target, BACKGROUND, chunky.get(), 0, 0, &colors), 0u);
  EXPECT_EQ(render_icon_image_on(none, BACKGROUND, planar.get(), 0, 0, nullptr), 0u);
  EXPECT_EQ(colors.pixels, held);
  // As for a window whose attributes fail, the palette is still fetched for it, once.
  std::vector<std::uint64_t> asked_for;
  // palette_queries() would fail here, since it expects the test window and this query names the
  // destroyed one.
  for (const PeerCommand& c : peer->commands()) {
    if (c.code == CMD_QUERY_ICON_PALETTE) asked_for.push_back(c.window);
  }
  // The single entry comes from the first rendering; the target without a window adds no query.
  EXPECT_EQ(asked_for, std::vector<std::uint64_t>{gone});
}

}  // namespace
