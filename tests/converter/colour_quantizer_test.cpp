/*
 * Checks the colour quantizer by the properties of its results rather than by fixed palettes.
 * Pictures whose colours fit the limit must come back exactly, and larger ones must use the entry
 * nearest in Lab. A second look of a picture can be quantized from the first look's result, the
 * model, and falls back to independent quantizing when the model does not suit it. The helpers
 * build random pictures, run the quantizer, and turn a pixel's index back into a colour to compare
 * with the source.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "palette/colour_quantizer.h"
#include "palette/lab_colour.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Used both as the colour of transparent pixels in the source and as the request's background, so
// a transparent pixel can be compared with its palette entry like any other.
constexpr std::uint8_t BACKGROUND[3] = {170, 170, 170};

// Three bytes a pixel in rgb and one mask byte a pixel, non-zero for transparent. An empty mask
// means an opaque picture.
struct Picture {
  Bytes rgb;
  Bytes transparent;
};

// `pixels` pixels drawn from `colours` random colours (all used), every `gap`-th pixel
// transparent when gap > 0.
Picture random_picture(std::size_t pixels, int colours, int gap, std::mt19937& random) {
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::set<std::uint32_t> seen;
  while (static_cast<int>(palette.size()) < colours) {
    const std::uint32_t key = random() & 0xFFFFFF;
    // Repeated colours are drawn again, so the palette holds exactly the requested number of
    // distinct ones. The key packs red, green and blue: 0x0A141E is 10, 20, 30.
    if (!seen.insert(key).second) continue;
    palette.push_back({static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                       static_cast<std::uint8_t>(key)});
  }
  Picture p;
  p.transparent.assign(pixels, 0);
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    // A gap of 7 marks pixels 1, 8, 15 and so on. Pixel 0 stays opaque, which the tests that take
    // its colour as the first one rely on. The gap must be at least 2, as a gap of 1 would mark
    // nothing.
    if (gap > 0 && i % static_cast<std::size_t>(gap) == 1) {
      p.transparent[i] = 1;
      p.rgb.insert(p.rgb.end(), BACKGROUND, BACKGROUND + 3);
      continue;
    }
    // The first opaque pixels take each colour once, and only later ones choose at random. All
    // colours are therefore used as long as there are at least as many opaque pixels as colours.
    const auto& c = palette[opaque < palette.size() ? opaque : random() % palette.size()];
    ++opaque;
    p.rgb.insert(p.rgb.end(), c.begin(), c.end());
  }
  return p;
}

// Quantized on its own, or from a model image of another look.
ColourImage quantize(const Picture& p, int max_colours, const ColourImage* model = nullptr) {
  QuantizeRequest request;
  request.rgb = p.rgb;
  request.transparent = p.transparent;
  request.max_colours = max_colours;
  for (int c = 0; c < 3; ++c) request.background[c] = BACKGROUND[c];
  ColourImage image;
  // An EXPECT, because an ASSERT cannot be used in a function that returns a value; after a
  // failure the image is returned as it stands.
  EXPECT_EQ(model != nullptr ? quantize_like(request, *model, image)
                             : quantize_colour_image(request, image),
            QuantizeStatus::ok);
  return image;
}

Bytes drawn(const ColourImage& image, std::size_t pixel) {
  // Palette entries are three bytes each, so index 2 starts at byte 6.
  const std::size_t at = 3 * std::size_t{image.indices[pixel]};
  return Bytes(image.palette.begin() + static_cast<std::ptrdiff_t>(at),
               image.palette.begin() + static_cast<std::ptrdiff_t>(at + 3));
}

Bytes colour_of(const Picture& p, std::size_t pixel) {
  return Bytes(p.rgb.begin() + static_cast<std::ptrdiff_t>(3 * pixel),
               p.rgb.begin() + static_cast<std::ptrdiff_t>(3 * pixel + 3));
}

void expect_transparent_pixels_marked(const Picture& p, const ColourImage& image) {
  // The transparent index is used to reach into the palette, so a missing one must end the helper
  // here.
  ASSERT_GE(image.transparent, 0);
  const Bytes background(BACKGROUND, BACKGROUND + 3);
  const std::size_t at = 3 * static_cast<std::size_t>(image.transparent);
  EXPECT_EQ(Bytes(image.palette.begin() + static_cast<std::ptrdiff_t>(at),
                  image.palette.begin() + static_cast<std::ptrdiff_t>(at + 3)),
            background);
  for (std::size_t i = 0; i < p.transparent.size(); ++i) {
    if (p.transparent[i] != 0) {
      EXPECT_EQ(image.indices[i], image.transparent) << "pixel " << i;
    }
  }
}

TEST(ColourQuantizer, PicturesWithAtMostNColoursComeBackExactly) {
  std::mt19937 random(11);
  struct Case {
    std::size_t pixels;
    int colours, max_colours, gap;
  };
  // Several cases fill the palette to the last entry. In {2304, 15, 16, 7} the 15 opaque colours
  // and the transparent entry make 16; in {16129, 256, 256, 0} the colours alone take all 256.
  const Case cases[] = {
      {1, 1, 2, 0},      {64, 2, 2, 0},       {64, 1, 2, 5},        {2304, 16, 16, 0},
      {2304, 15, 16, 7}, {4096, 255, 256, 3}, {16129, 256, 256, 0}, {500, 32, 256, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + " colours of " + std::to_string(c.max_colours) +
                 (c.gap ? ", with transparent pixels" : ""));
    const Picture p = random_picture(c.pixels, c.colours, c.gap, random);
    const ColourImage image = quantize(p, c.max_colours);
    EXPECT_LE(image.palette.size(), 3u * static_cast<std::size_t>(c.max_colours));
    // Transparent pixels are compared too: their source colour is the background, which is also
    // what their entry must hold.
    for (std::size_t i = 0; i < c.pixels; ++i) ASSERT_EQ(drawn(image, i), colour_of(p, i)) << i;
    if (c.gap > 0) {
      expect_transparent_pixels_marked(p, image);
    } else {
      EXPECT_EQ(image.transparent, -1);
    }
  }
}

TEST(ColourQuantizer, TransparentPixelsShareTheBackgroundsEntryOnlyToStayExact) {
  std::mt19937 random(12);
  Picture p = random_picture(400, 16, 4, random);
  // The first colour becomes the background's, wherever it is.
  const Bytes first = colour_of(p, 0);
  for (std::size_t i = 0; i < 400; ++i) {
    // The comparison is with a copy of the colour, so overwriting pixel 0 does not stop later
    // pixels from matching.
    if (p.transparent[i] == 0 && colour_of(p, i) == first) {
      std::copy(BACKGROUND, BACKGROUND + 3, p.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
  }
  // 16 colours and the background among them: with 17 entries allowed each has its own.
  const ColourImage roomy = quantize(p, 17);
  EXPECT_EQ(roomy.palette.size(), 3u * 17);
  // Pixel 0 is opaque but has the background's colour, so two entries with equal bytes must exist,
  // and only one of them is the transparent entry.
  EXPECT_NE(roomy.indices[0], roomy.transparent);
  // With 16, the opaque background pixels and the transparent ones share one entry.
  const ColourImage tight = quantize(p, 16);
  EXPECT_EQ(tight.palette.size(), 3u * 16);
  EXPECT_EQ(tight.indices[0], tight.transparent);
  for (const ColourImage* image : {&roomy, &tight}) {
    for (std::size_t i = 0; i < 400; ++i) EXPECT_EQ(drawn(*image, i), colour_of(p, i));
    expect_transparent_pixels_marked(p, *image);
  }
}

// Every opaque pixel drawn in the entry nearest to it in Lab.
void expect_nearest_entries(const Picture& p, const ColourImage& image) {
  const std::size_t entries = image.palette.size() / 3;
  for (std::size_t i = 0; i < p.transparent.size(); ++i) {
    if (p.transparent[i] != 0) continue;
    const LabColour want = lab_from_srgb(p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2]);
    const Bytes got = drawn(image, i);
    const float chosen = lab_distance_squared(want, lab_from_srgb(got[0], got[1], got[2]));
    for (std::size_t e = 0; e < entries; ++e) {
      // The transparent entry is not open to opaque pixels, even where it would be the nearest.
      if (static_cast<int>(e) == image.transparent) continue;
      const LabColour other =
          lab_from_srgb(image.palette[3 * e], image.palette[3 * e + 1], image.palette[3 * e + 2]);
      // Distances are compared rather than indices, so any one of several equally near entries is
      // accepted. Squared distances order the entries just as true distances would.
      ASSERT_LE(chosen, lab_distance_squared(want, other)) << "pixel " << i << ", entry " << e;
    }
  }
}

TEST(ColourQuantizer, MoreColoursThanNGoToTheNearestOfAtMostNEntries) {
  std::mt19937 random(13);
  for (int max_colours : {2, 16, 32, 256}) {
    SCOPED_TRACE(std::to_string(max_colours) + " colours");
    // With a gap of 9, 455 of the 4096 pixels are transparent, and the 3641 opaque ones still
    // cover all 3000 colours.
    const Picture p = random_picture(4096, 3000, max_colours == 16 ? 9 : 0, random);
    const ColourImage image = quantize(p, max_colours);
    const std::size_t entries = image.palette.size() / 3;
    EXPECT_LE(entries, static_cast<std::size_t>(max_colours));
    // A palette one entry short of the limit is still accepted.
    EXPECT_GE(entries, static_cast<std::size_t>(max_colours) - 1) << "every entry is used";
    expect_nearest_entries(p, image);
    if (max_colours == 16) {
      expect_transparent_pixels_marked(p, image);
    }
    // The same request must give the same result twice, so the quantizer may not depend on
    // anything left over from an earlier call.
    const ColourImage again = quantize(p, max_colours);
    EXPECT_EQ(again.indices, image.indices);
    EXPECT_EQ(again.palette, image.palette);
  }
}

TEST(ColourQuantizer, TwoTightGroupsOfColoursGetAnEntryEach) {
  // Reds and blues with a little noise: two entries must land one in each group.
  std::mt19937 random(14);
  Picture p;
  for (int i = 0; i < 1000; ++i) {
    // The noise runs from 0 to 6, so the reds span 200 to 206 and the blues 214 to 220, the ranges
    // checked below. One pixel in three is red, so the groups differ in size as well.
    const int noise = static_cast<int>(random() % 7);
    if (i % 3 == 0) {
      p.rgb.insert(p.rgb.end(), {static_cast<std::uint8_t>(200 + noise), 20, 30});
    } else {
      p.rgb.insert(p.rgb.end(), {10, 40, static_cast<std::uint8_t>(220 - noise)});
    }
  }
  const ColourImage image = quantize(p, 2);
  ASSERT_EQ(image.palette.size(), 6u);
  for (std::size_t i = 0; i < 1000; ++i) {
    const Bytes c = drawn(image, i);
    if (i % 3 == 0) {
      EXPECT_GE(c[0], 200);
      EXPECT_LE(c[0], 206);
    } else {
      EXPECT_GE(c[2], 214);
      EXPECT_LE(c[2], 220);
    }
  }
}

// The picture with every opaque colour darkened to 60%, its transparent pixels as they are.
Picture darkened(const Picture& p) {
  // The division rounds down: 255 becomes 153, and 0 and 1 both become 0. Colours can merge but
  // never split, so a look made this way has no more opaque colours than its source.
  Picture dark = p;
  for (std::size_t i = 0; i < p.transparent.size(); ++i) {
    if (p.transparent[i] != 0) continue;
    for (std::size_t c = 0; c < 3; ++c)
      dark.rgb[3 * i + c] = static_cast<std::uint8_t>(p.rgb[3 * i + c] * 3 / 5);
  }
  return dark;
}

TEST(ColourQuantizer, AnotherLookIsQuantizedFromTheModelsPalette) {
  std::mt19937 random(15);
  for (int gap : {0, 6}) {
    SCOPED_TRACE(gap ? "with transparent pixels" : "opaque");
    const Picture p = random_picture(2000, 900, gap, random);
    // The model comes from the bright picture with the same limit, and its palette and indices
    // then guide the dark one.
    const ColourImage model = quantize(p, 16);
    const Picture dark = darkened(p);
    const ColourImage image = quantize(dark, 16, &model);
    const std::size_t entries = image.palette.size() / 3;
    EXPECT_LE(entries, 16u);
    EXPECT_GE(entries, 15u) << "every entry is used";
    // Starting from a model does not loosen the rule: each opaque pixel must still get the nearest
    // entry of the new palette.
    expect_nearest_entries(dark, image);
    if (gap > 0) {
      expect_transparent_pixels_marked(dark, image);
    } else {
      EXPECT_EQ(image.transparent, -1);
    }
    const ColourImage again = quantize(dark, 16, &model);
    EXPECT_EQ(again.indices, image.indices);
    EXPECT_EQ(again.palette, image.palette);
  }
  // Exact, as the model is, when the palette holds every colour.
  const Picture few = random_picture(500, 40, 3, random);
  // The 40 colours and the transparent entry fit easily in 256, and darkening adds no opaque
  // colours, so both looks can be exact.
  const Picture dark = darkened(few);
  const ColourImage model = quantize(few, 256);
  const ColourImage image = quantize(dark, 256, &model);
  for (std::size_t i = 0; i < 500; ++i) ASSERT_EQ(drawn(image, i), colour_of(dark, i)) << i;
}

// Six pixels whose second look leaves one of the model's clusters without colours (two emptied
// centres move to the same colour): that entry keeps its centre (the sanitizer trees abort where
// it was made from the mean of nothing), and every pixel still takes its nearest entry.
TEST(ColourQuantizer, AnotherLookThatEmptiesAClusterKeepsItsCentre) {
  const Picture model_look{{180, 60, 120, 0, 180, 0, 60, 60, 0, 60, 120, 0, 0, 60, 60, 0, 180, 120},
                           {}};
  const Picture look{{120, 0, 180, 120, 180, 180, 60, 0, 120, 120, 60, 0, 0, 120, 120, 0, 180, 180},
                     {}};
  // Six distinct colours must share four entries, so the model has to group them rather than keep
  // each one.
  const ColourImage model = quantize(model_look, 4);
  const ColourImage image = quantize(look, 4, &model);
  EXPECT_LE(image.palette.size(), std::size_t{12});
  expect_nearest_entries(look, image);
}

// When the model does not suit the look, the result must equal that of a plain quantize call in
// every part, and the status is still ok.
TEST(ColourQuantizer, AnotherLookTheModelCannotHoldIsQuantizedOnItsOwn) {
  std::mt19937 random(16);
  // The model's transparent entry shared with opaque pixels of the background's colour.
  Picture shared = random_picture(400, 16, 4, random);
  const Bytes first = colour_of(shared, 0);
  for (std::size_t i = 0; i < 400; ++i) {
    if (shared.transparent[i] == 0 && colour_of(shared, i) == first)
      std::copy(BACKGROUND, BACKGROUND + 3,
                shared.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
  }
  // A look with transparent pixels where the model has opaque ones.
  const Picture opaque = random_picture(400, 300, 0, random);
  Picture holes = opaque;
  // Every fifth pixel, 80 in all, becomes transparent while the model drew all 400 as opaque.
  for (std::size_t i = 0; i < 400; i += 5) holes.transparent[i] = 1;
  struct Case {
    const char* name;
    Picture model, look;
  };
  const Case cases[] = {
      {"shared transparent entry", shared, darkened(shared)},
      {"transparent pixels differ", opaque, holes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ColourImage own = quantize(c.look, 16);
    const ColourImage model = quantize(c.model, 16);
    const ColourImage image = quantize(c.look, 16, &model);
    EXPECT_EQ(image.indices, own.indices);
    EXPECT_EQ(image.palette, own.palette);
    EXPECT_EQ(image.transparent, own.transparent);
  }
  // Sizes that disagree.
  const ColourImage model = quantize(opaque, 16);
  // One pixel fewer than the model's 400. This is refused as a bad request rather than quantized
  // on its own.
  const Bytes rgb(3 * 399, 5);
  ColourImage out;
  EXPECT_EQ(quantize_like(QuantizeRequest{rgb, {}, 16, {}}, model, out),
            QuantizeStatus::bad_request);
}

TEST(ColourQuantizer, AllTransparentAndBadRequests) {
  Picture clear;
  clear.rgb.assign(3 * 10, 170);
  clear.transparent.assign(10, 1);
  // Two entries are allowed, but only the background's is needed, so the palette ends up with one
  // entry and every index is 0.
  const ColourImage image = quantize(clear, 2);
  EXPECT_EQ(image.palette, Bytes(BACKGROUND, BACKGROUND + 3));
  EXPECT_EQ(image.transparent, 0);
  EXPECT_EQ(image.indices, Bytes(10, 0));

  const Bytes rgb(30, 5);
  const Bytes short_mask(9, 0);
  ColourImage out;
  // The faults in turn are a limit of 0, a limit of 257, a mask of 9 bytes for 10 pixels, and 31
  // colour bytes, which is not a whole number of pixels.
  for (const QuantizeRequest& bad :
       {QuantizeRequest{rgb, {}, 0, {}}, QuantizeRequest{rgb, {}, 257, {}},
        QuantizeRequest{rgb, short_mask, 16, {}}, QuantizeRequest{Bytes(31, 5), {}, 16, {}}}) {
    EXPECT_EQ(quantize_colour_image(bad, out), QuantizeStatus::bad_request);
  }
}

}  // namespace
