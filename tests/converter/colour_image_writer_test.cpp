/*
 * Checks the colour image writer in two ways: by loading whole icon files back, and by inspecting
 * single encoded chunks. For the round trip, make_image draws a random picture, icon_file writes
 * it behind the planar images an icon also needs, load parses the bytes and expect_image compares
 * the result with what went in. The chunk tests call the encoder directly to see which compression
 * it chose and which images it refuses. Fixed seeds keep the pictures the same from run to run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/icon/colour_image_writer.h"
#include "formats/icon/icon_format.h"
#include "formats/icon/icon_loader.h"
#include "formats/icon/icon_writer.h"
#include "tests/converter/converter_test_util.h"

namespace {

struct Picture {
  int width;
  int height;
  std::vector<ColourImage> images;
};

// A colour image of `colours` colours, pixels random with runs of up to `run` values.
ColourImage make_image(int width, int height, int colours, int run, int transparent,
                       std::mt19937& random) {
  ColourImage image;
  for (int c = 0; c < colours; ++c) {
    for (int k = 0; k < 3; ++k) image.palette.push_back(static_cast<std::uint8_t>(random()));
  }
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::uniform_int_distribution<int> index(0, colours - 1);
  std::uniform_int_distribution<int> length(1, run);
  // Each run is clipped to the pixels still missing, so the image ends at exactly n: with 14 of 15
  // filled and a length of 2 drawn, one index is added. Neighbouring runs may draw the same value
  // and so join into a longer one.
  while (image.indices.size() < n) {
    const auto value = static_cast<std::uint8_t>(index(random));
    image.indices.insert(image.indices.end(),
                         std::min<std::size_t>(length(random), n - image.indices.size()), value);
  }
  image.transparent = transparent;
  return image;
}

// The whole icon file: header, planar images of index 0, texts, then the colour images.
std::string icon_file(const Picture& picture, IconType type) {
  OutputCapture out;
  const int count = static_cast<int>(picture.images.size());
  write_icon_header(out.get(), type, count, picture.width, picture.height, std::nullopt,
                    std::nullopt, std::nullopt, 0);
  // Rows are padded to a multiple of 16 pixels: a width of 1 gives 16, 48 stays 48 and 127 gives
  // 128.
  const int stride = (picture.width + 15) / 16 * 16;
  // The planar images are blank on purpose, so the real pixels can only come back through the
  // colour images.
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(stride * picture.height), 0);
  for (int i = 0; i < count; ++i) {
    write_image_header(out.get(), picture.width, picture.height, 1);
    write_image_planes(out.get(), zeros, stride, picture.height, 1);
  }
  write_icon_tail(out.get(), type, std::nullopt, std::nullopt, std::nullopt);
  // A failure is recorded but does not stop the helper, which still returns whatever was written.
  EXPECT_EQ(write_colour_images(out.get(), picture.width, picture.height, picture.images),
            ColourImageStatus::ok);
  return out.bytes();
}

IconHandle load(const std::string& bytes) {
  Source source(bytes, false);
  return IconHandle(icon_load_stream(source.get()));
}

// An ASSERT here leaves only this helper; the calling test goes on to its next check.
void expect_image(const IconImage* loaded, const ColourImage& image, int width, int height) {
  ASSERT_NE(loaded, nullptr);
  // The depth must be checked first, since the checks below read the image through the chunky
  // helpers.
  ASSERT_EQ(loaded->img_depth, CHUNKY_IMAGE_DEPTH) << "the colour image replaced the planar one";
  EXPECT_EQ(loaded->img_width, width);
  EXPECT_EQ(loaded->img_height, height);
  const std::size_t n = chunky_pixel_count(*loaded);
  EXPECT_EQ(std::vector<std::uint8_t>(loaded->img_data, loaded->img_data + n), image.indices);
  ASSERT_EQ(chunky_colour_count(*loaded), static_cast<int>(image.palette.size() / 3));
  const unsigned char* palette = chunky_palette(*loaded);
  EXPECT_EQ(std::vector<std::uint8_t>(palette, palette + image.palette.size()), image.palette);
  // Any negative index stands for an image without a transparent colour.
  EXPECT_EQ(chunky_has_transparent(*loaded), image.transparent >= 0);
  if (image.transparent >= 0) {
    EXPECT_EQ(chunky_transparent_index(*loaded), image.transparent);
  }
}

TEST(ColourImageWriter, TheLoaderReadsBackEveryImageExactly) {
  struct Case {
    int width, height, colours, run, transparent;
    IconType type;
  };
  // The sizes run from a single pixel to 127, the last width before the encoder answers too_large.
  // The palettes include 16 and 17 colours, either side of what four bits can number, and the full
  // 256; the transparent index is tried at the first entry, at the last and absent.
  const Case cases[] = {
      {1, 1, 1, 1, -1, ICON_TOOL},
      {1, 1, 2, 1, 1, ICON_DRAWER},
      {3, 5, 3, 2, 0, ICON_PROJECT},
      {48, 48, 16, 40, 0, ICON_TOOL},
      {48, 48, 17, 1, 16, ICON_DISK},
      {64, 20, 256, 1, -1, ICON_TOOL},
      {127, 127, 256, 300, 255, ICON_GARBAGE},
      {127, 1, 2, 129, -1, ICON_APPICON},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                 std::to_string(c.colours) + " colours");
    // With two images the second must come back as the select image, with its own pixels and
    // palette.
    for (int count : {1, 2}) {
      Picture picture{c.width, c.height, {}};
      for (int i = 0; i < count; ++i) {
        picture.images.push_back(
            make_image(c.width, c.height, c.colours, c.run, c.transparent, random));
      }
      const IconHandle icon = load(icon_file(picture, c.type));
      ASSERT_NE(icon, nullptr);
      EXPECT_EQ(icon->box_width, c.width);
      EXPECT_EQ(icon->box_height, c.height);
      expect_image(icon->image, picture.images[0], c.width, c.height);
      if (count == 2) expect_image(icon->select_image, picture.images[1], c.width, c.height);
    }
  }
}

TEST(ColourImageWriter, StoresEachPartRawOrRunLengthWhicheverIsShorter) {
  std::mt19937 random(3);
  struct Case {
    const char* what;
    ColourImage image;
    std::uint8_t pixels, palette;
    int bits;
  };
  ColourImage flat = make_image(32, 32, 1, 1, -1, random);
  ColourImage noise = make_image(32, 32, 256, 1, -1, random);
  // The pixels stay noise while the 768 palette bytes become one long run, which shows that the
  // two parts are judged separately.
  ColourImage grey_noise = noise;
  for (std::size_t i = 0; i < grey_noise.palette.size(); ++i) grey_noise.palette[i] = 9;
  // These indices are drawn one at a time, so long runs are rare. At 2 bits each, 1024 pixels need
  // about 256 bytes, against 1024 bytes raw.
  ColourImage four = make_image(32, 32, 4, 1, -1, random);
  const Case cases[] = {
      {"one colour everywhere", flat, IMAG_RUN_LENGTH, IMAG_RAW, 1},
      {"noise of 256 colours", noise, IMAG_RAW, IMAG_RAW, 8},
      {"a palette of one grey", grey_noise, IMAG_RAW, IMAG_RUN_LENGTH, 8},
      {"noise of 4 colours in 2-bit values", four, IMAG_RUN_LENGTH, IMAG_RAW, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> chunk;
    // The header bytes are indexed below, so the test must stop here if there is no chunk.
    ASSERT_EQ(encode_imag_chunk(c.image, 32, 32, chunk), ColourImageStatus::ok);
    using L = ImagHeaderLayout;
    EXPECT_EQ(chunk[L::pixel_compression], c.pixels);
    EXPECT_EQ(chunk[L::palette_compression], c.palette);
    EXPECT_EQ(chunk[L::bits_per_pixel], c.bits);
    // Sizes are stored less one, high byte first: 1024 pixel bytes are stored as 1023, the bytes 3
    // and 255, and (3 << 8 | 255) + 1 gives 1024 again.
    const std::size_t pixel_bytes =
        ((chunk[L::pixel_size_minus_1] << 8) | chunk[L::pixel_size_minus_1 + 1]) + 1u;
    const std::size_t palette_bytes =
        ((chunk[L::palette_size_minus_1] << 8) | chunk[L::palette_size_minus_1 + 1]) + 1u;
    // The header and the two parts must account for the whole chunk, with nothing between or after
    // them.
    EXPECT_EQ(chunk.size(), IMAG_HEADER_SIZE + pixel_bytes + palette_bytes);
    if (c.pixels == IMAG_RAW) {
      EXPECT_EQ(pixel_bytes, c.image.indices.size());
    }
    if (c.pixels == IMAG_RUN_LENGTH) {
      EXPECT_LT(pixel_bytes, c.image.indices.size());
    }
    if (c.palette == IMAG_RAW) {
      EXPECT_EQ(palette_bytes, c.image.palette.size());
    }
  }
}

TEST(ColourImageWriter, RefusesWhatTheFormatCannotHold) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> chunk;
  EXPECT_EQ(encode_imag_chunk(make_image(128, 4, 2, 1, -1, random), 128, 4, chunk),
            ColourImageStatus::too_large);
  ColourImage wrong_index = make_image(4, 4, 3, 1, -1, random);
  // Three colours have the indices 0 to 2, so 3 is the first one out of range; the transparent
  // index below breaks the same limit.
  wrong_index.indices[5] = 3;
  EXPECT_EQ(encode_imag_chunk(wrong_index, 4, 4, chunk), ColourImageStatus::bad_image);
  ColourImage wrong_transparent = make_image(4, 4, 3, 1, 3, random);
  EXPECT_EQ(encode_imag_chunk(wrong_transparent, 4, 4, chunk), ColourImageStatus::bad_image);
  // Index 256 would wrap to 0 in a byte, so the indices stay in range and it is the palette size
  // that gets the image refused.
  ColourImage too_many = make_image(4, 4, 257, 1, -1, random);
  EXPECT_EQ(encode_imag_chunk(too_many, 4, 4, chunk), ColourImageStatus::bad_image);
  // The image has 16 indices, but a size of 4 by 5 calls for 20.
  EXPECT_EQ(encode_imag_chunk(make_image(4, 4, 3, 1, -1, random), 4, 5, chunk),
            ColourImageStatus::bad_image);

  OutputCapture out;
  // An icon has room for a normal and a select image, so a third must be refused before any
  // output.
  const std::vector<ColourImage> three(3, make_image(2, 2, 2, 1, -1, random));
  EXPECT_EQ(write_colour_images(out.get(), 2, 2, three), ColourImageStatus::bad_image);
  EXPECT_EQ(out.bytes(), "") << "nothing is written for a refused image";
}

}  // namespace
