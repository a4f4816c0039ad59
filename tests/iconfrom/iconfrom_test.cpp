// iconfrom as a user runs it: real pictures in every format the picture library reads, made at
// test time by ImageMagick, checked pixel by pixel through icondump and the loader, and (planar
// only) byte for byte against netpbm's pngtopnm piped into iconbake.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/icon/icon_loader.h"
#include "tests/iconfrom/picture_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

std::string iconfrom() { return build_path("tools/iconfrom/iconfrom"); }

enum class Alpha { opaque, binary, partial };

// A picture whose colours vary per pixel (most off the map, so the nearest search matters).
RgbaImage pattern_image(int width, int height, Alpha alpha, bool grey = false) {
  RgbaImage image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each channel rises at its own rate and wraps at 256, so neighbouring pixels differ and a
      // swap of channels, rows or columns would show.
      Rgba p{static_cast<std::uint8_t>((x * 40 + y * 3) % 256),
             static_cast<std::uint8_t>((y * 60 + x * 5) % 256),
             static_cast<std::uint8_t>(((x + y) * 30) % 256), 255};
      if (grey) p.g = p.b = p.r;
      if (alpha == Alpha::binary && (x + y) % 4 == 0) p.a = 0;
      if (alpha == Alpha::partial) p.a = static_cast<std::uint8_t>((x * y * 37) % 256);
      // Row 0 and column 0 already have alpha 0, as the product is 0 there; column 1 is cleared
      // too. The rest varies: (2, 1) gets 74 and (3, 1) gets 111.
      if (alpha == Alpha::partial && x == 1) p.a = 0;
      image.pixels.push_back(p);
    }
  }
  return image;
}

// Four 8x8 blocks of map colours: survives JPEG's loss.
RgbaImage block_image() {
  const Rgba colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  // Each colour fills one of JPEG's 8 x 8 blocks exactly, so no block holds an edge that
  // compression could blur. Pixel (9, 3) is in block 0 * 2 + 1 and is green.
  RgbaImage image{16, 16, {}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) image.pixels.push_back(colours[(y / 8) * 2 + x / 8]);
  return image;
}

RgbaImage flat_image(int width, int height, Rgba colour) {
  return RgbaImage{width, height,
                   std::vector<Rgba>(static_cast<std::size_t>(width * height), colour)};
}

// Compares got with what expected returns for each position and stops at the first difference. The
// size is checked first, which keeps at() inside the picture. An empty got is a failure, not an
// empty picture.
testing::AssertionResult image_is(const std::optional<RgbaImage>& got, int width, int height,
                                  const std::function<Rgba(int, int)>& expected) {
  if (!got) return testing::AssertionFailure() << "icondump could not show the image";
  if (got->width != width || got->height != height)
    return testing::AssertionFailure() << "image is " << got->width << "x" << got->height
                                       << ", expected " << width << "x" << height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba g = got->at(x, y), e = expected(x, y);
      if (!(g == e))
        return testing::AssertionFailure()
               << "(" << x << "," << y << ") is " << int{g.r} << "," << int{g.g} << "," << int{g.b}
               << ", expected " << int{e.r} << "," << int{e.g} << "," << int{e.b};
    }
  return testing::AssertionSuccess();
}

// map_ and the file at map_path_ hold the same colours: the program reads the file, and the tests
// work out the expected pixels from map_. SetUp must write the file before anything is baked.
class Iconfrom : public testing::Test {
 protected:
  void SetUp() override { map_path_ = dir_.write("test.map", ppm_text(map_)); }

  // Adds only the program's path, so tests of bad command lines pass exactly the arguments they
  // give; bake is the one that adds the map.
  ProgramResult run(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), iconfrom());
    ProgramOptions o;
    o.input = input;
    return run_program(args, o);
  }

  // Runs iconfrom with the test map and keeps the icon file; fails the test on a failure or on
  // anything but `note` on standard error.
  std::string bake(const std::string& name, std::vector<std::string> args,
                   const std::string& input = {}, const std::string& note = {}) {
    args.insert(args.begin(), {"-map", map_path_});
    ProgramResult r = run(args, input);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
    // failure the file is still written, with whatever came out.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, note);
    return dir_.write(name, r.out);
  }

  // which is 1 for the normal image and 2 for the selected one; the result is empty when the icon
  // has no such image.
  std::optional<RgbaImage> image(const std::string& icon, int which) {
    return icon_image(icon, which, map_path_);
  }

  TempDir dir_;
  std::vector<Rgba> map_ = picture_test_map();
  std::string map_path_;
};

struct FormatCase {
  const char* name;
  const char* format;  // ImageMagick's name for it
  std::vector<std::string> extra;
  Alpha alpha;
  bool grey = false;
  bool blocks = false;   // lossy: flat blocks of map colours
  int colour_type = -1;  // PNG only: the IHDR colour type the file must have
  int bit_depth = -1;    // PNG only: the IHDR bit depth
};

TEST_F(Iconfrom, ReadsEveryFormatPixelByPixel) {
  const std::vector<FormatCase> cases = {
      {"opaque.png", "png24", {}, Alpha::opaque, false, false, 2, 8},
      {"alpha.png", "png32", {}, Alpha::partial, false, false, 6, 8},
      {"grey.png", "png", {"-type", "Grayscale"}, Alpha::opaque, true, false, 0, 8},
      {"palette.png", "png8", {}, Alpha::binary, false, false, 3, 8},
      {"deep.png", "png64", {}, Alpha::partial, false, false, 6, 16},
      {"picture.xpm", "xpm", {}, Alpha::binary},
      {"picture.gif", "gif", {}, Alpha::binary},
      {"picture.bmp", "bmp3", {}, Alpha::opaque},
      {"picture.tiff", "tiff", {}, Alpha::binary},
      {"picture.ico", "ico", {}, Alpha::binary},
      {"picture.ppm", "ppm", {}, Alpha::opaque},
      {"picture.jpg",
       "jpeg",
       {"-quality", "100", "-sampling-factor", "1x1"},
       Alpha::opaque,
       false,
       true},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 13 x 11 is 143 pixels and so at most 143 colours, which fit in the 256 of a colour image
    // without any being merged.
    const RgbaImage source = c.blocks ? block_image() : pattern_image(13, 11, c.alpha, c.grey);
    const std::string path = write_picture(dir_, c.name, source, c.format, c.extra);
    if (c.colour_type >= 0) {
      // After the 8-byte signature and the 8 bytes of chunk length and name come width and height,
      // 4 bytes each, so the bit depth is byte 24 and the colour type byte 25. The check proves
      // that the encoder wrote the kind of PNG this case is meant to cover.
      const std::string png = read_file(path);
      ASSERT_GT(png.size(), 26u);
      EXPECT_EQ(static_cast<unsigned char>(png[25]), c.colour_type);
      EXPECT_EQ(static_cast<unsigned char>(png[24]), c.bit_depth);
    }
    // Fewer colours than a colour image holds: every pixel exactly, composited over entry 0;
    // the lossy format through the planar image's nearest entries.
    std::vector<std::string> args = {"-selected", "none", path};
    if (c.blocks) args.insert(args.begin(), "-planar");
    const std::string icon = bake(std::string(c.name) + ".info", args);
    // A colour image keeps the picture's own colours, so it is compared with composited_pixel; a
    // planar image can hold only map entries, so it is compared with expected_pixel.
    EXPECT_TRUE(image_is(image(icon, 1), source.width, source.height, [&](int x, int y) {
      return c.blocks ? expected_pixel(map_, source.at(x, y))
                      : composited_pixel(map_, source.at(x, y));
    }));
  }
}

TEST_F(Iconfrom, FullyTransparentPixelsTakeEntryZeroEvenWhenDithered) {
  // Transparent red among opaque pixels of a colour between two entries: dithering spreads
  // errors everywhere but into the transparent pixels.
  RgbaImage source = flat_image(16, 12, {200, 40, 90, 255});
  // Clears about every fifth pixel: (0, 0) is transparent and (0, 1) is opaque. The cleared ones
  // keep full red under alpha 0, so if alpha were ignored they would come out red rather than as
  // entry 0.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      if ((x * 3 + y) % 5 == 0) source.at(x, y) = {255, 0, 0, 0};
  const std::string path = write_picture(dir_, "holes.png", source, "png32");
  const std::string icon = bake("holes.info", {"-planar", "-fs", "-selected", "none", path});
  std::optional<RgbaImage> got = image(icon, 1);
  ASSERT_TRUE(got);
  // Counts opaque pixels that differ from the one at (0, 1). The source has one opaque colour, so
  // without dithering they would all get the same entry and the count would be 0.
  int opaque_kinds = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      if (source.at(x, y).a == 0) {
        EXPECT_EQ(got->at(x, y), map_[0]) << x << "," << y;
      } else if (!(got->at(x, y) == got->at(0, 1))) {
        ++opaque_kinds;
      }
    }
  EXPECT_GT(opaque_kinds, 0) << "the opaque pixels were not dithered";
}

TEST_F(Iconfrom, WritesTheSameBytesAsPngtopnmIntoIconbake) {
  // Holds the same colours on a scale of 1000, so the map has to be rescaled; the case that uses
  // it also compares the note about that.
  const std::string map_1000 = dir_.write("deep.map", ppm_text(map_, 1000));
  struct Case {
    const char* name;
    const char* format;
    std::vector<std::string> extra;
    bool grey;
    std::vector<std::string> options;
    std::string map;
    const char* via = "";  // netpbm turns grey PNG into PGM, which iconbake does not read
  };
  const std::vector<Case> cases = {
      {"rgb.png", "png24", {}, false, {}, map_path_},
      {"palette.png", "png8", {}, false, {"-type", "tool"}, map_path_},
      {"grey.png", "png", {"-type", "Grayscale"}, true, {"-type", "dr"}, map_path_, " | ppmtoppm"},
      {"opaque-alpha.png", "png32", {}, false, {}, map_path_},
      {"rescaled.png", "png24", {}, false, {}, map_1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fully opaque, because pngtopnm drops alpha by default while iconfrom composites transparent
    // pixels, and the two could not agree on them.
    const std::string path = write_picture(
        dir_, c.name, pattern_image(40, 30, Alpha::opaque, c.grey), c.format, c.extra);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-planar", "-map", c.map, "-selected", "none", path});
    ProgramResult ours = run(args);
    ASSERT_EQ(ours.exit_status, 0) << ours.err;

    std::string options;
    for (const std::string& o : c.options) options += " '" + o + "'";
    ProgramResult theirs =
        run_program({"/bin/sh", "-c",
                     "pngtopnm '" + path + "'" + c.via + " | '" + build_path("converter/iconbake") +
                         "'" + options + " -map '" + c.map + "'"});
    // The shell reports the status of the last program in the pipe only, so a failure of pngtopnm
    // shows through iconbake or through the comparison below. Standard error is shared, so a
    // message from any of them would break the match.
    ASSERT_EQ(theirs.exit_status, 0) << theirs.err;
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.err, theirs.err);  // the rescaling note, when there is one
  }
}

TEST_F(Iconfrom, ScalesToTheBox) {
  struct Case {
    int width, height;
    std::vector<std::string> options;
    int want_width, want_height;
    std::string note = {};  // on standard error, after the picture's name
  };
  // Without -size the limit is 64 and smaller pictures keep their size; with it the longer side
  // becomes N, up or down, and the other follows. 30 x 200 at 7 gives 7 * 30 / 200 = 1.05, so 1
  // wide, and 3000 x 12 at 2000 gives 8 high.
  const std::vector<Case> cases = {
      {100, 50, {}, 64, 32},
      {100, 50, {"-size", "20"}, 20, 10},
      {10, 5, {}, 10, 5},
      {10, 5, {"-size", "40"}, 40, 20},
      {64, 64, {}, 64, 64},
      {30, 200, {"-s", "7"}, 1, 7},
      {127, 3, {"-size", "127"}, 127, 3},
      {3000,
       12,
       {"-size", "2000"},
       2000,
       8,
       "2000x8 is larger than colour images can be (127x127): planar only\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // One flat map colour, so scaling cannot change a pixel and only the size is tested. The file
    // is overwritten for each case.
    const std::string path =
        write_picture(dir_, "flat.png", flat_image(c.width, c.height, {0, 0, 255, 255}), "png24");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-selected", "none", path});
    const std::string icon =
        bake("flat.info", args, {}, c.note.empty() ? "" : path + ": " + c.note);
    EXPECT_TRUE(image_is(image(icon, 1), c.want_width, c.want_height, [&](int, int) {
      return Rgba{0, 0, 255, 255};
    }));
  }
}

TEST_F(Iconfrom, ScalesDownWithASmoothingFilter) {
  // Single-pixel black and white stripes halved: a smoothing filter gives their mean (nearest
  // entry: the grey background), sampling would give black or white.
  RgbaImage stripes{128, 128, {}};
  // Each column of the 64-wide result covers one black and one white column, so a filter gives
  // about half of full brightness everywhere.
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      stripes.pixels.push_back(x % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255});
  const std::string path = write_picture(dir_, "stripes.png", stripes, "png24");
  // Planar, so that the mean is replaced by its nearest map entry; a colour image would keep the
  // grey the filter made.
  const std::string icon = bake("stripes.info", {"-planar", "-selected", "none", path});
  EXPECT_TRUE(image_is(image(icon, 1), 64, 64, [&](int, int) { return map_[0]; }));
}

// Black and white single-pixel squares scaled up: a small bitmap scaled by a whole factor or more
// keeps its pixels' edges (each becomes a square of the factor's side, also on the way to a
// size between two factors), anything else is smoothed and shows greys between them.
TEST_F(Iconfrom, ScalesUpSmallBitmapsCrisply) {
  struct Case {
    int side;
    const char* size;
    int crisp_factor;  // 0: smoothed
  };
  // 16 to 40 is a factor of 2.5 and 40 to 64 is 1.6, so both are smoothed. 60 to 120 is exactly 2
  // but smoothed too, as 60 no longer counts as small, while 48 still does.
  for (const Case c : {Case{16, "64", 4}, Case{12, "48", 4}, Case{48, "96", 2}, Case{16, "40", 0},
                       Case{40, "64", 0}, Case{60, "120", 0}}) {
    SCOPED_TRACE(std::to_string(c.side) + " to " + c.size);
    RgbaImage squares{c.side, c.side, {}};
    for (int y = 0; y < c.side; ++y)
      for (int x = 0; x < c.side; ++x)
        squares.pixels.push_back((x + y) % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255});
    const std::string path = write_picture(dir_, "squares.png", squares, "png24");
    const std::string icon = bake("squares.info", {"-size", c.size, "-selected", "none", path});
    const int box = std::stoi(c.size);
    const std::optional<RgbaImage> got = image(icon, 1);
    if (c.crisp_factor != 0) {
      // Dividing by the factor finds the source pixel: at factor 4, (5, 0) comes from (1, 0),
      // whose sum is odd, so it is white, entry 2.
      EXPECT_TRUE(image_is(got, box, box, [&](int x, int y) {
        return (x / c.crisp_factor + y / c.crisp_factor) % 2 ? map_[2] : map_[1];
      }));
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, box);
    EXPECT_NE(std::find_if(got->pixels.begin(), got->pixels.end(),
                           [&](const Rgba& p) { return !(p == map_[1]) && !(p == map_[2]); }),
              got->pixels.end());
  }
}

// Left half red, right half blue, on an 8x8 canvas; `extent` overrides the natural size.
std::string halves_svg(const std::string& extent = "width=\"8\" height=\"8\"") {
  // The viewBox stays 8 x 8 whatever extent says, so width and height only scale the drawing.
  // crispEdges asks for edges without blending, so the colours meet exactly at the middle column.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + extent +
         " viewBox=\"0 0 8 8\" shape-rendering=\"crispEdges\">"
         "<rect x=\"0\" y=\"0\" width=\"4\" height=\"8\" fill=\"#ff0000\"/>"
         "<rect x=\"4\" y=\"0\" width=\"4\" height=\"8\" fill=\"#0000ff\"/></svg>\n";
}

TEST_F(Iconfrom, RendersSvgAtTheTargetSize) {
  const auto halves = [](int width) {
    // width is captured by value, because the inner function is called after the outer one has
    // returned.
    return [width](int x, int) { return x < width / 2 ? Rgba{255, 0, 0} : Rgba{0, 0, 255}; };
  };
  // Scaled up from an 8x8 bitmap the middle columns would blend into purple.
  const std::string small = dir_.write("small.svg", halves_svg());
  EXPECT_TRUE(image_is(image(bake("up.info", {"-size", "64", "-selected", "none", small}), 1), 64,
                       64, halves(64)));
  EXPECT_TRUE(
      image_is(image(bake("natural.info", {"-selected", "none", small}), 1), 8, 8, halves(8)));
  const std::string big = dir_.write("big.svg", halves_svg("width=\"400\" height=\"400\""));
  EXPECT_TRUE(
      image_is(image(bake("down.info", {"-selected", "none", big}), 1), 64, 64, halves(64)));
  // From standard input, the same.
  EXPECT_TRUE(image_is(
      image(bake("stdin.info", {"-size", "32", "-selected", "none", "-"}, halves_svg()), 1), 32, 32,
      halves(32)));
}

TEST_F(Iconfrom, MakesTheSelectedLook) {
  const RgbaImage source = pattern_image(12, 10, Alpha::binary);
  const std::string path = write_picture(dir_, "p.png", source, "png32");
  // Without the option: the same picture darkened, transparent pixels still entry 0.
  const std::string derived = bake("derived.info", {path});
  std::optional<RgbaImage> normal = image(derived, 1);
  std::optional<RgbaImage> dark = image(derived, 2);
  ASSERT_TRUE(normal && dark);
  ASSERT_EQ(dark->width, 12);
  ASSERT_EQ(dark->height, 10);
  int darker = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const Rgba n = normal->at(x, y), d = dark->at(x, y);
      if (source.at(x, y).a == 0) {
        EXPECT_EQ(d, map_[0]);
        continue;
      }
      // A selected pixel may be brighter than the normal one by up to 170 over the three channels;
      // this bounds single pixels, and the count of darker ones tests the darkening.
      EXPECT_LE(d.r + d.g + d.b, n.r + n.g + n.b + 170) << x << "," << y;
      if (d.r + d.g + d.b < n.r + n.g + n.b) ++darker;
    }
  // The 30 transparent pixels are skipped, so at least 41 of the other 90 must be darker.
  EXPECT_GT(darker, 12 * 10 / 3) << "the selected look is not visibly darker";

  // From a second picture of its own size: its planar image keeps that size; its colour image
  // takes the normal one's (one "FACE" size holds for both), padded with transparent pixels.
  const RgbaImage other = pattern_image(5, 7, Alpha::opaque);
  const std::string other_path = write_picture(dir_, "q.gif", other, "gif");
  const std::string given = bake("given.info", {"-selected", other_path, path});
  EXPECT_TRUE(image_is(image(given, 1), 12, 10,
                       [&](int x, int y) { return composited_pixel(map_, source.at(x, y)); }));
  // The 5 x 7 picture sits in the upper left corner at its own scale; everything to its right and
  // below is padding, which shows as entry 0.
  EXPECT_TRUE(image_is(image(given, 2), 12, 10, [&](int x, int y) {
    return x < 5 && y < 7 ? composited_pixel(map_, other.at(x, y)) : map_[0];
  }));
  // A planar selected image is not padded, and its pixels are map entries, hence expected_pixel.
  const std::string planar = bake("planar.info", {"-planar", "-selected", other_path, path});
  EXPECT_TRUE(image_is(image(planar, 2), 5, 7,
                       [&](int x, int y) { return expected_pixel(map_, other.at(x, y)); }));

  // none: one image.
  const std::string one = bake("one.info", {"-selected", "none", path});
  EXPECT_FALSE(image(one, 2));
  EXPECT_TRUE(image(one, 1));
}

// The colours a chunky image shows at (x, y), and whether its index there is the transparent one.
struct ChunkyPixel {
  Rgba colour;
  bool transparent;
};
// Reads one byte per pixel, row after row with no padding, and takes three bytes from the palette
// for it: index 2 uses bytes 6 to 8. It checks neither the position nor the index, and the image
// must be chunky with a colour table.
ChunkyPixel chunky_at(const IconImage& image, int x, int y) {
  const int index = image.img_data[y * image.img_width + x];
  const unsigned char* c = chunky_palette(image) + 3 * index;
  // The stored transparent index counts only when the image says it has one; otherwise a pixel
  // with that index is an ordinary colour.
  return {{c[0], c[1], c[2], 255},
          chunky_has_transparent(image) && index == chunky_transparent_index(image)};
}

TEST_F(Iconfrom, ColourImagesKeepEveryColourAndMarkTransparentPixels) {
  const RgbaImage source = pattern_image(20, 10, Alpha::binary);  // under 256 colours
  const std::string path = write_picture(dir_, "p.png", source, "png32");
  // The picture has 200 pixels, so 256 colours hold it exactly, while 16 force colours to be
  // merged.
  for (const char* colours : {"256", "16"}) {
    SCOPED_TRACE(colours);
    const std::string icon =
        bake(std::string("c") + colours + ".info", {"-colours", colours, path});
    const IconHandle loaded(icon_load_file(icon.c_str()));
    ASSERT_NE(loaded, nullptr);
    for (const IconImage* image : {loaded->image, loaded->select_image}) {
      ASSERT_NE(image, nullptr);
      ASSERT_EQ(image->img_depth, CHUNKY_IMAGE_DEPTH);
      ASSERT_EQ(image->img_width, 20);
      ASSERT_EQ(image->img_height, 10);
      EXPECT_LE(chunky_colour_count(*image), std::stoi(colours));
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
          const ChunkyPixel p = chunky_at(*image, x, y);
          // Must hold in both images and at 16 colours too: merging may not pull an opaque pixel
          // into the transparent entry or the other way round.
          EXPECT_EQ(p.transparent, source.at(x, y).a == 0) << x << "," << y;
          if (p.transparent) {
            EXPECT_EQ(p.colour, map_[0]) << x << "," << y;
          }
          // Exact for the normal look when the palette has room for every colour.
          if (image == loaded->image && std::string(colours) == "256") {
            EXPECT_EQ(p.colour, composited_pixel(map_, source.at(x, y))) << x << "," << y;
          }
        }
    }
    EXPECT_EQ(read_file(bake("again.info", {"-colours", colours, path})), read_file(icon))
        << "the same picture gives the same bytes";
  }
  const IconHandle planar(icon_load_file(bake("planar.info", {"-planar", path}).c_str()));
  ASSERT_NE(planar, nullptr);
  EXPECT_EQ(planar->image->img_depth, 4) << "the test map's 16 colours";
}

TEST_F(Iconfrom, ASelectedPictureOfItsOwnIsQuantizedAlone) {
  // Both pictures are 16 x 16, so the selected image needs no padding, whose transparent pixels
  // would make it differ from the one baked alone.
  const std::string path =
      write_picture(dir_, "p.png", pattern_image(16, 16, Alpha::binary), "png32");
  const std::string other =
      write_picture(dir_, "q.png", pattern_image(16, 16, Alpha::opaque, true), "png32");
  const IconHandle given(
      icon_load_file(bake("given.info", {"-colours", "16", "-selected", other, path}).c_str()));
  const IconHandle alone(
      icon_load_file(bake("alone.info", {"-colours", "16", "-selected", "none", other}).c_str()));
  ASSERT_NE(given, nullptr);
  ASSERT_NE(alone, nullptr);
  ASSERT_NE(given->select_image, nullptr);
  // The first 256 bytes are the indices, one per pixel. Equal indices could still stand for other
  // colours, so the palettes are compared as well.
  EXPECT_EQ(std::vector<unsigned char>(given->select_image->img_data,
                                       given->select_image->img_data + 16 * 16),
            std::vector<unsigned char>(alone->image->img_data, alone->image->img_data + 16 * 16));
  const auto palette = [](const IconImage& image) {
    return std::vector<unsigned char>(chunky_palette(image),
                                      chunky_palette(image) + 3 * chunky_colour_count(image));
  };
  EXPECT_EQ(palette(*given->select_image), palette(*alone->image));
}

TEST_F(Iconfrom, RefusesBadInputWithOneLineAndNothingOnStdout) {
  // Real files that are cut in half below, so those cases start like good pictures and end too
  // early.
  const std::string png =
      read_file(write_picture(dir_, "good.png", pattern_image(20, 20, Alpha::opaque), "png24"));
  const std::string jpeg =
      read_file(write_picture(dir_, "good.jpg", block_image(), "jpeg", {"-quality", "100"}));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"text.png", "this is not a picture at all\n"},
      {"empty.png", ""},
      {"truncated.png", png.substr(0, png.size() / 2)},
      {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2)},
      {"broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write(c.name, c.bytes);
    ProgramResult r = run({"-map", map_path_, path});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    const std::string prefix = "iconfrom: " + path + ": ";
    // rfind from position 0 matches only at the very start, so the message must begin with the
    // program and the file.
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), prefix.size() + 1) << r.err;
    // The first newline is the last character, which makes it one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // A PNG whose header claims 100000 x 100000 pixels: refused before anything that size is made.
  const std::string huge = dir_.write(
      "huge.png",
      std::string("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x01\x86\xA0"
                  "\x00\x01\x86\xA0\x08\x02\x00\x00\x00\x27\x30\x9C\x9F\x00\x00\x00\x0D\x49\x44\x41"
                  "\x54\x78\x9C\x63\x60\x18\x05\x44\x03\x00\x01\x2D\x00\x01\x45\x02\x95\x4E\x00\x00"
                  "\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
                  70));
  const std::string good = dir_.write("good.png", png);
  struct Failure {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string missing = dir_.file("missing.png");
  // The whole text is compared, so it must name the file at fault: with a missing -selected
  // picture, that one and not the good picture beside it.
  const std::vector<Failure> failures = {
      {{"-map", map_path_, missing}, "iconfrom: " + missing + ": No such file or directory\n"},
      {{"-map", map_path_, "-selected", missing, good},
       "iconfrom: " + missing + ": No such file or directory\n"},
      {{"-map", dir_.path().string(), good},
       "iconfrom: " + dir_.path().string() + ": Is a directory\n"},
      {{"-map", missing, good}, "iconfrom: " + missing + ": No such file or directory\n"},
      // The picture is read before the map, but the map's failure comes first.
      {{"-map", missing, dir_.file("missing-too.png")},
       "iconfrom: " + missing + ": No such file or directory\n"},
      {{"-map", good, good}, "iconfrom: " + good + ": bad magic number - not a ppm file\n"},
      {{"-map", map_path_, huge},
       "iconfrom: " + huge + ": picture too large: 100000x100000 pixels (at most 8388608)\n"},
      {{"-map", map_path_, dir_.path().string()},
       "iconfrom: " + dir_.path().string() + ": Is a directory\n"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.args.back());
    ProgramResult r = run(f.args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f.err);
  }
}

TEST_F(Iconfrom, RefusesBadCommandLines) {
  const std::string good =
      write_picture(dir_, "good.png", pattern_image(4, 4, Alpha::opaque), "png24");
  const std::string usage =
      "usage:  iconfrom [-type icontype] [-floyd|-fs] [-map mapfile] [-size N] "
      "[-selected file|none] [-planar] [-colours N] picture\n"
      "        iconfrom --help | --version\n";
  // 0 and 2001, 1 and 257 lie just outside the ranges. -c stands for -colours and is reported by
  // its full name, while -fsx is not taken for -fs. d begins device, disk and drawer, so it is
  // refused, though another test uses dr.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{}, "no picture given"},
      {{good, good}, "one picture at a time"},
      {{"-size", "0", good}, "-size: 0 is not between 1 and 2000"},
      {{"-size", "2001", good}, "-size: 2001 is not between 1 and 2000"},
      {{"-size", "12x", good}, "-size: 12x is not a number"},
      {{"-size"}, "-size needs a value"},
      {{"-fsx", good}, "unknown option -fsx"},
      {{"-selected"}, "-selected needs a value"},
      {{"-colours", "1", good}, "-colours: 1 is not between 2 and 256"},
      {{"-colours", "257", good}, "-colours: 257 is not between 2 and 256"},
      {{"-c", "many", good}, "-colours: many is not a number"},
      {{"-type", "d", good},
       "-type: d is not an icon type (appicon, device, disk, drawer, garbage, kick, project, "
       "tool)"},
  };
  for (const auto& [args, why] : refused) {
    ProgramResult r = run(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "iconfrom: " + why + "\n" + usage);
  }
}

TEST_F(Iconfrom, AWriteFailureIsAFailure) {
  const std::string good =
      write_picture(dir_, "good.png", pattern_image(4, 4, Alpha::opaque), "png24");
  // Every write to /dev/full fails with no space left, as on a full disk. exec replaces the shell,
  // so the exit status is the program's own. A program that ignored errors when flushing its
  // output would exit with 0 here.
  ProgramResult r =
      run_program({"/bin/sh", "-c",
                   "exec '" + iconfrom() + "' -map '" + map_path_ + "' '" + good + "' >/dev/full"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "iconfrom: standard output: No space left on device\n");
}

}  // namespace
