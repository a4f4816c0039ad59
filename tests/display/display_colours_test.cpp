// Chunky colours on real Xvfb screens of depth 8 (PseudoColor), 15, 16 and 24 (TrueColor): the
// pixels read back are the ones the server itself gives for those colours, or the nearest it
// holds when its colormap is full; transparent pixels show the background; shared colours are
// given back with their last use.
// gtest before Xlib, whose None and Bool macros clash with it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/display/display_colours.h"
#include "support/display/icon_render.h"
#include "tests/display/test_images.h"
#include "tests/display/x_fixture.h"

namespace {

// The server's own answer for an 8-bit colour.
XColor server_colour(Display* display, Colormap colormap, const Rgb& c) {
  XColor colour{};
  colour.red = static_cast<unsigned short>(c[0] * 257);
  colour.green = static_cast<unsigned short>(c[1] * 257);
  colour.blue = static_cast<unsigned short>(c[2] * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  EXPECT_TRUE(XAllocColor(display, colormap, &colour));
  return colour;
}

Pixmap render(XTestScreen& x, const IconImage* image, unsigned long background,
              ImageColors* record) {
  Pixmap pixmap =
      image_to_pixmap(x.display, x.window, x.gc, background, nullptr, -1, image, 0, 0, record);
  XSync(x.display, False);
  return pixmap;
}

class ComputedColours : public ::testing::TestWithParam<int> {
 protected:
  XTestScreen x{GetParam()};
};

TEST_P(ComputedColours, PixelsAreTheServersOwnAnswers) {
  Visual* visual = DefaultVisual(x.display, DefaultScreen(x.display));
  ASSERT_TRUE(visual_computes_pixels(visual));
  std::vector<Rgb> colours;
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    colours.push_back({{b, 0, 0}});
    colours.push_back({{0, b, 0}});
    colours.push_back({{0, 0, b}});
    colours.push_back({{b, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v * 7)}});
  }
  bool every_colour_as_asked = true;
  for (const Rgb& c : colours) {
    const XColor answer = server_colour(x.display, x.colormap, c);
    std::uint8_t shown[3];
    ASSERT_EQ(computed_pixel(visual, c.data(), shown), answer.pixel)
        << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
    EXPECT_EQ(shown[0], answer.red >> 8);
    EXPECT_EQ(shown[1], answer.green >> 8);
    EXPECT_EQ(shown[2], answer.blue >> 8);
    every_colour_as_asked &=
        answer.red >> 8 == c[0] && answer.green >> 8 == c[1] && answer.blue >> 8 == c[2];
  }
  // Every value of every channel was asked for: the server's answers tell whether the visual
  // shows every colour as it is.
  EXPECT_EQ(visual_shows_every_colour(visual), every_colour_as_asked);
  EXPECT_EQ(every_colour_as_asked, GetParam() == 24);
}

INSTANTIATE_TEST_SUITE_P(Depths, ComputedColours, ::testing::Values(24, 16, 15));

// A screen: its depth and the default visual's class (Xvfb's -cc; -1 for the depth's own).
struct ScreenKind {
  int depth;
  int visual_class;
};

std::vector<std::string> class_option(int visual_class) {
  if (visual_class < 0) return {};
  return {"-cc", std::to_string(visual_class)};
}

std::string screen_name(const ::testing::TestParamInfo<ScreenKind>& info) {
  const char* const names[] = {"StaticGray",  "GrayScale", "StaticColor",
                               "PseudoColor", "TrueColor", "DirectColor"};
  const int c = info.param.visual_class;
  return std::to_string(info.param.depth) + "Bits" + (c < 0 ? "" : names[c]);
}

class ColoursOnEveryDepth : public ::testing::TestWithParam<ScreenKind> {
 protected:
  XTestScreen x{GetParam().depth, 0, class_option(GetParam().visual_class)};
};

TEST_P(ColoursOnEveryDepth, RenderedPixelsAreTheServersAndTransparentOnesTheBackground) {
  if (GetParam().visual_class >= 0) {
    ASSERT_EQ(DefaultVisual(x.display, DefaultScreen(x.display))->c_class, GetParam().visual_class);
  }
  const std::vector<Rgb> colours = {
      {{0x12, 0x34, 0x56}}, {{0xfe, 0x80, 0x01}}, {{0x00, 0x00, 0x00}}, {{0x7f, 0xc3, 0x99}}};
  // Index 2 is transparent: it is drawn in the background, not in its colour table's black.
  ImagePtr image = make_image(
      {5, 1, CHUNKY_IMAGE_DEPTH},
      chunky_bytes({0, 1, 2, 3, 2}, colours, HAS_PALETTE_FLAG | HAS_TRANSPARENT_FLAG, 2));
  const unsigned long background = server_colour(x.display, x.colormap, {{0xaa, 0xbb, 0xcc}}).pixel;
  ImageColors record{};
  const Pixmap pixmap = render(x, image.get(), background, &record);
  ASSERT_NE(pixmap, 0u);
  std::vector<unsigned long> want;
  for (std::uint8_t index : {0, 1, 2, 3, 2}) {
    want.push_back(index == 2 ? background
                              : server_colour(x.display, x.colormap, colours[index]).pixel);
  }
  EXPECT_EQ(read_pixels(x.display, pixmap, 5, 1), want);
  free_image_colors(x.display, &record);
  EXPECT_EQ(record.pixels, nullptr);
}

// PseudoColor at 8 bits, StaticColor and StaticGray (where the server gives its nearest colour),
// TrueColor at 15, 16 and 24 bits.
INSTANTIATE_TEST_SUITE_P(Screens, ColoursOnEveryDepth,
                         ::testing::Values(ScreenKind{8, -1}, ScreenKind{8, StaticColor},
                                           ScreenKind{8, StaticGray}, ScreenKind{15, -1},
                                           ScreenKind{16, -1}, ScreenKind{24, -1}),
                         screen_name);

TEST(DirectColour, ColoursAreAllocatedNotWorkedOutFromTheMasks) {
  // The default colormap of a DirectColor screen holds no ramp: pixel values worked out from the
  // masks would show black. Allocated, they are the server's own answers and show the colour.
  XTestScreen x(24, 0, {"-cc", "5"});
  Visual* visual = DefaultVisual(x.display, DefaultScreen(x.display));
  ASSERT_EQ(visual->c_class, DirectColor);
  const std::vector<Rgb> colours = {{{0x12, 0x34, 0x56}}, {{0xfe, 0x80, 0x01}}};
  ImagePtr image =
      make_image({2, 1, CHUNKY_IMAGE_DEPTH}, chunky_bytes({0, 1}, colours, HAS_PALETTE_FLAG));
  ImageColors record{};
  const Pixmap pixmap = render(x, image.get(), 0, &record);
  ASSERT_NE(pixmap, 0u);
  const std::vector<unsigned long> drawn = read_pixels(x.display, pixmap, 2, 1);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    XColor shown{};
    shown.pixel = drawn[i];
    XQueryColor(x.display, x.colormap, &shown);
    EXPECT_EQ(shown.red >> 8, colours[i][0]) << "colour " << i;
    EXPECT_EQ(shown.green >> 8, colours[i][1]) << "colour " << i;
    EXPECT_EQ(shown.blue >> 8, colours[i][2]) << "colour " << i;
  }
  EXPECT_EQ(record.num_pixels, 2);
  free_image_colors(x.display, &record);
}

class SharedColours : public ::testing::Test {
 protected:
  XTestScreen x{8};
};

TEST_F(SharedColours, AColourIsHeldOnceAndGivenBackWithItsLastUse) {
  const int before = free_colour_cells(x.display, x.colormap);
  const Rgb a = {{0x21, 0x43, 0x65}}, b = {{0x66, 0x55, 0x44}}, c = {{0x10, 0xe0, 0x30}};
  ImagePtr first =
      make_image({2, 1, CHUNKY_IMAGE_DEPTH}, chunky_bytes({0, 1}, {a, b}, HAS_PALETTE_FLAG));
  ImagePtr second =
      make_image({2, 1, CHUNKY_IMAGE_DEPTH}, chunky_bytes({0, 1}, {c, a}, HAS_PALETTE_FLAG));
  ImageColors one{}, two{};
  ASSERT_NE(render(x, first.get(), 1, &one), 0u);
  ASSERT_NE(render(x, second.get(), 1, &two), 0u);
  EXPECT_EQ(two.pixels[1], one.pixels[0]);
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before - 3);

  XErrorTrap trap(x.display);
  free_image_colors(x.display, &one);
  // a is still drawn by the second image.
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before - 2);
  XColor still{};
  still.pixel = two.pixels[1];
  XQueryColor(x.display, x.colormap, &still);
  EXPECT_EQ(still.red, a[0] * 257);
  free_image_colors(x.display, &two);
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before);
  EXPECT_EQ(trap.errors(), std::vector<int>{});
}

TEST_F(SharedColours, AFullColormapGivesTheNearestColourItHolds) {
  // Another client takes every free cell and paints them a ramp of greys and reds.
  Display* other = x.server.open();
  std::vector<unsigned long> cells = fill_colormap(other, x.colormap);
  ASSERT_GT(cells.size(), 16u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    XColor c{};
    c.pixel = cells[i];
    const auto v = static_cast<unsigned short>((i * 255 / cells.size()) * 257);
    c.red = v;
    c.green = i % 2 ? 0 : v;
    c.blue = i % 2 ? 0 : v;
    c.flags = DoRed | DoGreen | DoBlue;
    XStoreColor(other, x.colormap, &c);
  }
  XSync(other, False);
  const std::vector<Rgb> colours = {
      {{0x81, 0x10, 0x12}}, {{0x40, 0x42, 0x3f}}, {{0xf0, 0xf3, 0xf1}}};
  ImagePtr image =
      make_image({3, 1, CHUNKY_IMAGE_DEPTH}, chunky_bytes({0, 1, 2}, colours, HAS_PALETTE_FLAG));
  ImageColors record{};
  const Pixmap pixmap = render(x, image.get(), 1, &record);
  ASSERT_NE(pixmap, 0u);
  const std::vector<unsigned long> drawn = read_pixels(x.display, pixmap, 3, 1);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::vector<unsigned long> nearest =
        nearest_cells(x.display, x.colormap, colours[i].data());
    EXPECT_NE(std::find(nearest.begin(), nearest.end(), drawn[i]), nearest.end()) << "colour " << i;
    EXPECT_NE(drawn[i], 0u) << "colour " << i;
  }
  XErrorTrap trap(x.display);
  free_image_colors(x.display, &record);
  EXPECT_EQ(trap.errors(), std::vector<int>{}) << "freed a cell this client does not hold";
  XCloseDisplay(other);
}

TEST_F(SharedColours, APlanTakesItsCellsOnceAndColoursOutsideItTakeTheNearestPlanned) {
  const int before = free_colour_cells(x.display, x.colormap);
  const std::uint8_t plan[] = {0xc0, 0x10, 0x10, 0x10, 0x10, 0xc0, 0x10, 0xc0, 0x10};
  EXPECT_EQ(shared_colours_plan(x.display, x.colormap, plan, 3), 3);
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before - 3);
  // Reddish and bluish colours that are not planned.
  ImagePtr image = make_image(
      {2, 1, CHUNKY_IMAGE_DEPTH},
      chunky_bytes({0, 1}, {{{0xd0, 0x20, 0x08}}, {{0x00, 0x20, 0xb0}}}, HAS_PALETTE_FLAG));
  ImageColors record{};
  const Pixmap pixmap = render(x, image.get(), 1, &record);
  ASSERT_NE(pixmap, 0u);
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before - 3);
  std::vector<unsigned long> drawn = read_pixels(x.display, pixmap, 2, 1);
  std::vector<std::uint8_t> shown;
  for (unsigned long p : drawn) {
    XColor c{};
    c.pixel = p;
    XQueryColor(x.display, x.colormap, &c);
    shown.insert(shown.end(),
                 {static_cast<std::uint8_t>(c.red >> 8), static_cast<std::uint8_t>(c.green >> 8),
                  static_cast<std::uint8_t>(c.blue >> 8)});
  }
  EXPECT_EQ(shown, (std::vector<std::uint8_t>{0xc0, 0x10, 0x10, 0x10, 0x10, 0xc0}));
  // The plan's cells stay when the image goes.
  free_image_colors(x.display, &record);
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before - 3);
}

TEST_F(SharedColours, FreeCellsAreCountedExactlyAndLeftFree) {
  // Another client leaves `left` cells free; the count is asked with each limit.
  struct Case {
    int left;
    int limit;
    int expected;  // -1: every free cell
  };
  const Case cases[] = {{-1, 256, -1}, {-1, 5, 5},  {-1, 1000, -1}, {37, 256, 37}, {37, 37, 37},
                        {37, 36, 36},  {1, 256, 1}, {0, 256, 0},    {37, 0, 0}};
  for (const Case& c : cases) {
    Display* other = x.server.open();
    if (c.left >= 0) {
      std::vector<unsigned long> cells = fill_colormap(other, x.colormap);
      ASSERT_GE(cells.size(), static_cast<std::size_t>(c.left));
      XFreeColors(other, x.colormap, cells.data(), c.left, 0);
      XSync(other, False);
    }
    const int before = free_colour_cells(x.display, x.colormap);
    XErrorTrap trap(x.display);
    const int counted = colormap_free_cells(x.display, x.colormap, c.limit);
    // The refused requests are answered to the count, not to the error handler.
    EXPECT_EQ(trap.errors(), std::vector<int>{});
    EXPECT_EQ(counted, c.expected < 0 ? before : c.expected)
        << c.left << " left, limit " << c.limit;
    EXPECT_EQ(free_colour_cells(x.display, x.colormap), before) << "cells kept";
    XCloseDisplay(other);
  }
}

}  // namespace
