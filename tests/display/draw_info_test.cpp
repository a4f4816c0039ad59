// Draw info read from and published to the "ORVEX_DRAWINFO" property on a real 24-bit Xvfb.
// gtest before Xlib, whose None and Bool macros clash with it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/display/display_connection.h"
#include "support/display/draw_info.h"
#include "support/display/draw_info_font.h"
#include "support/display/pen_colours.h"
#include "tests/display/x_fixture.h"

namespace {

// A font other than the default, so a test can tell a font that was asked for from one that was
// filled in.
constexpr const char* FIXED_13 = "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso8859-1";
// The font whose metrics a defaulted record is expected to carry. The record's atom, by contrast,
// names the whole DEFAULT_FONT_SET.
constexpr const char* DEFAULT_FIRST_FONT =
    "-b&h-lucida-medium-r-normal-sans-12-*-*-*-*-*-iso8859-1";

// The default pens as a 24-bit TrueColor screen gives them.
const std::vector<unsigned long> DEFAULT_TRUECOLOR_PENS = {0x000000, 0xffffff, 0x000000, 0xffffff,
                                                           0x000000, 0x6688bb, 0x000000, 0xaaaaaa,
                                                           0xffffff, 0x000000, 0xffffff, 0x000000};

// Gives each test a server of its own and a zeroed record. On the 24-bit TrueColor screen a pixel
// value reads as its colour, 0x6688bb for #6688bb, so expected pens can be written as plain
// numbers.
class DrawInfoTest : public ::testing::Test {
 protected:
  XTestScreen x{24};
  DrawInfo info{};

  Atom atom(const char* name) { return XInternAtom(x.display, name, False); }

  // Replaces the property with the given items. A type of 0 stands for DRAWINFO. Xlib wants long
  // items for format 32 and short items for format 16; format 8 sends the leading bytes of the
  // shorts, which is enough for a property that must be ignored.
  void set_property(const std::vector<long>& items, Atom type = 0, int format = 32) {
    if (!type) type = atom("DRAWINFO");
    std::vector<short> shorts(items.begin(), items.end());
    const unsigned char* data = format == 32
                                    ? reinterpret_cast<const unsigned char*>(items.data())
                                    : reinterpret_cast<const unsigned char*>(shorts.data());
    XChangeProperty(x.display, x.window, atom("ORVEX_DRAWINFO"), type, format, PropModeReplace,
                    data, static_cast<int>(items.size()));
    XSync(x.display, False);
  }

  // Returns the property's items as the server holds them, or an empty list if it is absent or has
  // another type or format. The cast keeps the low 32 bits, so a pixel with its top bit set
  // compares equal even if long is wider and the value came back sign-extended.
  std::vector<unsigned long> property_items() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(x.display, x.window, atom("ORVEX_DRAWINFO"), 0, 100000, False,
                       AnyPropertyType, &type, &format, &count, &after, &data);
    std::vector<unsigned long> items;
    if (data && type == atom("DRAWINFO") && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i)
        items.push_back(static_cast<std::uint32_t>(longs[i]));
    }
    if (data) XFree(data);
    return items;
  }

  // Copies the pens out. Call it only while the record is live: free_draw_info clears the pointer
  // but leaves num_pens as it was.
  std::vector<unsigned long> pens() const { return {info.pens, info.pens + info.num_pens}; }

  // Loads the named font independently and compares its metrics with the record's. The ASSERT
  // returns from this helper only, so the calling test carries on after a failure here.
  void expect_font_metrics_of(const char* font_name) {
    XFontStruct* font = XLoadQueryFont(x.display, font_name);
    ASSERT_NE(font, nullptr) << font_name;
    EXPECT_NE(info.font_set, nullptr);
    EXPECT_EQ(info.font_ascent, font->ascent);
    EXPECT_EQ(info.font_descent, font->descent);
    EXPECT_EQ(info.font_max_width, font->max_bounds.width);
    XFreeFont(x.display, font);
  }
};

TEST_F(DrawInfoTest, WithoutPropertyEverythingIsDefaulted) {
  init_draw_info(&info, x.display, x.window, x.colormap, 0);
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(pens(), DEFAULT_TRUECOLOR_PENS);
  EXPECT_EQ(info.pens[BACKGROUND_PEN], 0xaaaaaau);
  EXPECT_EQ(info.font_atom, atom(DEFAULT_FONT_SET));
  expect_font_metrics_of(DEFAULT_FIRST_FONT);
  free_draw_info(&info, x.display, x.colormap);
}

// Property items and the record they should produce. The items are tagged groups: 1 is followed by
// a version, 2 by a count and that many pens, 4 by a font atom.
struct ItemsCase {
  const char* name;
  std::vector<long> items;
  int version;
  std::vector<unsigned long> pens;  // empty: the defaults
  bool default_font;
};

TEST_F(DrawInfoTest, PropertyItemsAreParsedAndTheRestDefaulted) {
  const long P = 0x123456, Q = 0xfedcba, R = 0x0f0f0f;
  // Pixel values far above the tag numbers, so a pen mistaken for a tag would not match a known
  // one.
  std::vector<long> sixteen = {2, 16};
  std::vector<unsigned long> sixteen_pens;
  // Tag, count and 16 pens make 18 items, the most a reader looks at, so this is the longest pen
  // list a read can give.
  for (long i = 0; i < 16; ++i) {
    sixteen.push_back(0x100 + i);
    sixteen_pens.push_back(static_cast<unsigned long>(0x100 + i));
  }
  // Two traces: {2, 0, 1, 7} takes no pens, so the 1 is read as a tag and the version becomes 7;
  // {2, 100, P, Q, R} asks for 100 pens but only three items remain, so three are kept.
  const ItemsCase cases[] = {
      {"version and two pens", {1, 3, 2, 2, P, Q}, 3, {0x123456, 0xfedcba}, true},
      {"count cut to the items that remain",
       {2, 100, P, Q, R},
       2,
       {0x123456, 0xfedcba, 0x0f0f0f},
       true},
      {"empty pen group, items after the count read as tags", {2, 0, 1, 7}, 7, {}, true},
      {"unknown tag skipped alone", {9, 1, 5}, 5, {}, true},
      {"bare trailing tag ignored", {1, 4, 4}, 4, {}, true},
      {"bare trailing pen tag ignored", {1, 6, 2}, 6, {}, true},
      {"bare trailing version tag ignored", {2, 1, P, 1}, 2, {0x123456}, true},
      {"sixteen pens", sixteen, 2, sixteen_pens, true},
      {"fewer than eight pens", {2, 3, P, Q, R}, 2, {0x123456, 0xfedcba, 0x0f0f0f}, true},
      {"a later pen group replaces an earlier one", {2, 2, P, Q, 2, 1, R}, 2, {0x0f0f0f}, true},
      {"version takes the low 16 bits", {1, 0x12345}, 0x2345, {}, true},
      {"version with zero low bits is defaulted", {1, 0x10000}, 2, {}, true},
      {"32-bit pixel values are not sign-extended",
       {2, 1, static_cast<long>(0xfffffff0u)},
       2,
       {0xfffffff0u},
       true},
  };
  // The record is freed on each pass because the next init_draw_info clears it, which would lose
  // the pens and font set it held.
  for (const ItemsCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_property(c.items);
    init_draw_info(&info, x.display, x.window, x.colormap, 0);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(pens(), c.pens.empty() ? DEFAULT_TRUECOLOR_PENS : c.pens);
    EXPECT_EQ(info.font_atom, atom(DEFAULT_FONT_SET));
    expect_font_metrics_of(DEFAULT_FIRST_FONT);
    free_draw_info(&info, x.display, x.colormap);
  }
}

// Six items come before the first pen, so 18 - 6 = 12 of the 24 announced pens are read: 0x200 to
// 0x20b. The font atom stands ahead of the pens so that it falls within the limit.
TEST_F(DrawInfoTest, OnlyTheFirstEighteenItemsAreLookedAt) {
  std::vector<long> items = {1, 9, 4, static_cast<long>(atom(FIXED_13)), 2, 24};
  for (long i = 0; i < 24; ++i) items.push_back(0x200 + i);
  ASSERT_EQ(items.size(), 30u);
  set_property(items);
  init_draw_info(&info, x.display, x.window, x.colormap, 0);
  EXPECT_EQ(info.version, 9);
  ASSERT_EQ(info.num_pens, 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(info.pens[i], 0x200u + static_cast<unsigned>(i));
  EXPECT_EQ(info.font_atom, atom(FIXED_13));
  expect_font_metrics_of(FIXED_13);
  free_draw_info(&info, x.display, x.colormap);
}

// If the items were obeyed, the record would have version 9 and the single pen 0x42. The defaults
// show that both the type and the format have to match.
TEST_F(DrawInfoTest, PropertyOfAnotherTypeOrFormatIsIgnored) {
  const struct {
    Atom type;
    int format;
  } cases[] = {{XA_CARDINAL, 32}, {0, 16}, {0, 8}};
  for (auto c : cases) {
    SCOPED_TRACE(c.format);
    set_property({1, 9, 2, 1, 0x42}, c.type, c.format);
    init_draw_info(&info, x.display, x.window, x.colormap, 0);
    EXPECT_EQ(info.version, 2);
    EXPECT_EQ(pens(), DEFAULT_TRUECOLOR_PENS);
    free_draw_info(&info, x.display, x.colormap);
  }
}

// There is no property here to overwrite the old values, so they could only disappear by being
// cleared before the defaults are filled in.
TEST_F(DrawInfoTest, ReadingClearsTheRecordFirst) {
  info.version = 9;
  info.font_atom = atom(FIXED_13);
  info.font_ascent = 99;
  init_draw_info(&info, x.display, x.window, x.colormap, 0);
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(info.font_atom, atom(DEFAULT_FONT_SET));
  expect_font_metrics_of(DEFAULT_FIRST_FONT);
  free_draw_info(&info, x.display, x.colormap);
}

// A last argument of 1 publishes the record instead of reading it. The result is 2 version items,
// 2 font items, the pen tag and count, and 12 pens: 18 in all, just what a reader looks at, so the
// default record survives the round trip whole.
TEST_F(DrawInfoTest, PublishingAZeroedRecordWritesTheDefaults) {
  init_draw_info(&info, x.display, x.window, x.colormap, 1);
  std::vector<unsigned long> expected = {1, 2, 4, atom(DEFAULT_FONT_SET), 2, 12};
  expected.insert(expected.end(), DEFAULT_TRUECOLOR_PENS.begin(), DEFAULT_TRUECOLOR_PENS.end());
  EXPECT_EQ(property_items(), expected);
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(pens(), DEFAULT_TRUECOLOR_PENS);
  expect_font_metrics_of(DEFAULT_FIRST_FONT);

  // A reader of that window gets the same record.
  DrawInfo read{};
  init_draw_info(&read, x.display, x.window, x.colormap, 0);
  EXPECT_EQ(read.version, 2);
  EXPECT_EQ(std::vector<unsigned long>(read.pens, read.pens + read.num_pens),
            DEFAULT_TRUECOLOR_PENS);
  EXPECT_EQ(read.font_atom, atom(DEFAULT_FONT_SET));
  free_draw_info(&read, x.display, x.colormap);
  free_draw_info(&info, x.display, x.colormap);
}

// Publishing fills in only what the caller left unset. The version, pens, font set and metrics
// given here must come through unchanged, and the font atom stays 0 in both the record and the
// property, since a font set was supplied without one.
TEST_F(DrawInfoTest, PublishingKeepsWhatTheCallerSet) {
  char** missing = nullptr;
  int missing_count = 0;
  char* default_string = nullptr;
  XFontSet font_set =
      XCreateFontSet(x.display, FIXED_13, &missing, &missing_count, &default_string);
  ASSERT_NE(font_set, nullptr);
  if (missing) XFreeStringList(missing);

  // More pens than any read could give: the list grows to hold them all.
  constexpr int PENS = 200;
  info.version = 5;
  info.num_pens = PENS;
  // The list is handed over to the record: free_draw_info disposes of it, and the test does not
  // free it itself.
  info.pens = static_cast<unsigned long*>(std::malloc(PENS * sizeof(unsigned long)));
  for (int i = 0; i < PENS; ++i) {
    XColor screen{}, exact{};
    char colour_name[16];
    // Gives 200 distinct colours, from #000300 to #0003c7. They are really allocated, so that
    // free_draw_info has pens this client holds to give back.
    std::snprintf(colour_name, sizeof colour_name, "#%06x", 0x300 + i);
    ASSERT_NE(alloc_color(x.display, x.colormap, colour_name, &screen, &exact), 0) << colour_name;
    EXPECT_EQ(screen.pixel, 0x300u + static_cast<unsigned>(i));
    info.pens[i] = screen.pixel;
  }
  info.font_set = font_set;
  // An ascent of 1 and a descent of 2 cannot belong to a 13-pixel font, so metrics recomputed from
  // the font set would show up below.
  info.font_ascent = 1;
  info.font_descent = 2;
  info.font_max_width = 3;
  set_property({1, 7});  // not read when publishing
  init_draw_info(&info, x.display, x.window, x.colormap, 1);

  std::vector<unsigned long> expected = {1, 5, 4, 0, 2, PENS};
  for (int i = 0; i < PENS; ++i) expected.push_back(info.pens[i]);
  EXPECT_EQ(property_items(), expected);
  EXPECT_EQ(info.font_set, font_set);
  EXPECT_EQ(info.font_ascent, 1);
  EXPECT_EQ(info.font_descent, 2);
  EXPECT_EQ(info.font_max_width, 3);
  EXPECT_EQ(info.font_atom, 0u);
  free_draw_info(&info, x.display, x.colormap);
  EXPECT_EQ(info.pens, nullptr);
  EXPECT_EQ(info.font_set, nullptr);
  EXPECT_EQ(info.num_pens, PENS);
}

// A return of 0 means failure, and it must come back for an unknown name, a malformed number, an
// empty string and a null name alike.
TEST_F(DrawInfoTest, AllocColorTakesNamesAndNumbers) {
  const struct {
    const char* name;
    unsigned long pixel;
  } known[] = {
      {"#123456", 0x123456}, {"red", 0xff0000}, {"rgb:ff/80/00", 0xff8000}, {"#aaaaaa", 0xaaaaaa}};
  for (auto c : known) {
    SCOPED_TRACE(c.name);
    XColor screen{}, exact{};
    EXPECT_NE(alloc_color(x.display, x.colormap, c.name, &screen, &exact), 0);
    EXPECT_EQ(screen.pixel, c.pixel);
  }
  for (const char* bad : {"no such colour", "#12345g", ""}) {
    SCOPED_TRACE(bad);
    XColor screen{}, exact{};
    EXPECT_EQ(alloc_color(x.display, x.colormap, bad, &screen, &exact), 0);
  }
  XColor screen{};
  EXPECT_EQ(alloc_color(x.display, x.colormap, nullptr, &screen, nullptr), 0);
}

// Checks each default pen by itself, so a wrong colour is reported by its name rather than as a
// difference between whole lists.
TEST_F(DrawInfoTest, DefaultPensHaveTheirNamedColours) {
  for (int i = 0; i < DEFAULT_PEN_COUNT; ++i) {
    EXPECT_EQ(alloc_default_pen(x.display, i, x.colormap),
              DEFAULT_TRUECOLOR_PENS[static_cast<size_t>(i)])
        << DEFAULT_PENS[i];
  }
}

// On an 8-bit PseudoColor screen a colour takes a cell, so what is held can be counted.
class DrawInfoPseudoColor : public ::testing::Test {
 protected:
  XTestScreen x{8};
  DrawInfo info{};
};

// The count of free cells must fall while the record is live and return to its starting value
// afterwards, so a pen that is not given back shows up as a missing cell.
TEST_F(DrawInfoPseudoColor, DefaultPensAreHeldUntilFreed) {
  const int before = free_colour_cells(x.display, x.colormap);
  init_draw_info(&info, x.display, x.window, x.colormap, 0);
  EXPECT_LT(free_colour_cells(x.display, x.colormap), before);
  XColor background{};
  background.pixel = info.pens[BACKGROUND_PEN];
  XQueryColor(x.display, x.colormap, &background);
  // XQueryColor reports 16-bit channels: 0xaa becomes 0xaa * 257 = 0xaaaa.
  EXPECT_EQ(background.red, 0xaaaa);
  EXPECT_EQ(background.green, 0xaaaa);
  EXPECT_EQ(background.blue, 0xaaaa);
  free_draw_info(&info, x.display, x.colormap);
  EXPECT_EQ(info.pens, nullptr);
  EXPECT_EQ(info.font_set, nullptr);
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before);
}

// Pens read from the property belong to whoever published them. Cells 200 and 201 were never
// allocated by this client, so freeing them would draw an error from the server, which the trap
// records.
TEST_F(DrawInfoPseudoColor, PensFromThePropertyAreNotFreedByTheReader) {
  const std::vector<long> items = {2, 2, 200, 201};
  XChangeProperty(x.display, x.window, XInternAtom(x.display, "ORVEX_DRAWINFO", False),
                  XInternAtom(x.display, "DRAWINFO", False), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), 4);
  const int before = free_colour_cells(x.display, x.colormap);
  init_draw_info(&info, x.display, x.window, x.colormap, 0);
  ASSERT_EQ(info.num_pens, 2);
  EXPECT_EQ(info.pens[1], 201u);
  // An unchanged count shows that no default pens were allocated beside those from the property.
  EXPECT_EQ(free_colour_cells(x.display, x.colormap), before);
  XErrorTrap trap(x.display);
  free_draw_info(&info, x.display, x.colormap);
  EXPECT_EQ(trap.errors(), std::vector<int>{}) << "freed pens this client does not hold";
  EXPECT_EQ(info.pens, nullptr);
}

// The order matters: the failed call comes first, to show that a failure is not remembered, and a
// successful one is then repeated to show that the same connection is handed out. No earlier test
// in the process may have opened it through get_display.
TEST(DisplayConnection, OpenedOnceAndRetriedAfterAFailure) {
  XvfbServer server;
  unsetenv("DISPLAY");
  EXPECT_EQ(get_display(), nullptr);
  use_display(server);
  Display* display = get_display();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(get_display(), display);
}

}  // namespace
