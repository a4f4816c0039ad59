/*
 * Checks what the loader makes of a chunk container that follows the planar images of an icon. A
 * "FACE" sets the box size, and "IMAG" chunks after it take the place of the normal image and then
 * of the selected one. Each test builds its chunks with the byte writer, loads the whole file
 * through load_with_chunks and looks at the box, at the image depth and at the image data. A
 * chunky image has depth -1 while the planar fixture has 2, so the depth tells whether a chunk was
 * accepted. Bad chunks are expected to leave the icon loadable, with its planar image in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "formats/icon/icon_chunks.h"
#include "tests/icons/icon_bytes_writer.h"
#include "tests/icons/icon_test_util.h"

namespace {

// An icon whose planar images (one, or two with `two_images`) are followed by a container.
IconHandle load_with_chunks(const std::string& chunks, bool two_images = false) {
  // The flags and the number of image blocks must agree: 6 has bit 2 set, which makes icon_header
  // announce a second image, and 5 does not.
  HeaderFields h{.box_flags = two_images ? 6u : 5u};
  std::string file = icon_header(h) + image_block({});
  if (two_images) file += image_block({});
  return load_bytes(file + container(chunks));
}

// A raw 2x1 image with the given two pixel values and a one-colour palette.
std::string small_imag(unsigned p0, unsigned p1) {
  // Two pixels fill a 2x1 face exactly, and the three palette bytes match the default of one
  // colour. Under a larger face this image would be too short.
  return imag_chunk({.pixels = Bytes().u8(p0).u8(p1), .palette = Bytes().bytes({10, 20, 30})});
}

// Tests the pointer first, so a missing image fails the expectation instead of crashing the test.
// The first pixel tells which of several chunks supplied the image.
bool is_chunky(const IconImage* image, unsigned first_pixel) {
  return image && image->img_depth == CHUNKY_IMAGE_DEPTH && image->img_data[0] == first_pixel;
}

// Depth 2 is the default of ImageFields, which load_with_chunks uses for its planar images.
bool is_planar(const IconImage* image) { return image && image->img_depth == 2; }

TEST(IconChunks, AcceptedImageLayout) {
  ImagFields s{.transparent = 3,
               .colours = 2,
               .flags = HAS_PALETTE | HAS_TRANSPARENT,
               .pixels = Bytes().bytes({0, 1, 1, 0, 1, 0}),
               .palette = Bytes().bytes({1, 2, 3, 4, 5, 6})};
  IconHandle icon = load_with_chunks(face_chunk(3, 2) + imag_chunk(s));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->box_width, 3);
  EXPECT_EQ(icon->box_height, 2);
  const IconImage& img = *icon->image;
  EXPECT_EQ(img.img_depth, -1);
  EXPECT_EQ(img.img_width, 3);
  EXPECT_EQ(img.img_height, 2);
  EXPECT_EQ(img.img_left, 0);
  EXPECT_EQ(img.img_top, 0);
  EXPECT_EQ(img.plane_mask, 0);
  EXPECT_EQ(img.plane_fill, 0);
  EXPECT_EQ(img.next_image_ref, 0u);
  // The data is expected directly behind the struct, in the same block of memory.
  EXPECT_EQ(img.img_data, reinterpret_cast<const unsigned char*>(&img + 1));
  // Six pixels, then three bytes for the transparent index 3, the colour count less one (1) and
  // the flags (3), then the six palette bytes.
  const unsigned char expected[] = {0, 1, 1, 0, 1, 0, 3, 1, 3, 1, 2, 3, 4, 5, 6};
  // Strings made with an explicit length compare the zero bytes too.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.img_data), sizeof expected),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  EXPECT_EQ(icon->select_image, nullptr);
}

// The chunk names transparent index 9 and 5 colours, but its flags are 0, so neither counts: both
// bytes after the two pixels must read 255, and the flags byte 0.
TEST(IconChunks, ImageWithoutPaletteOrTransparency) {
  ImagFields s{.transparent = 9, .colours = 5, .flags = 0, .pixels = Bytes().bytes({4, 5})};
  IconHandle icon = load_with_chunks(face_chunk(2, 1) + imag_chunk(s));
  ASSERT_TRUE(icon);
  const unsigned char* d = icon->image->img_data;
  EXPECT_EQ(icon->image->img_depth, -1);
  EXPECT_EQ(d[2], 255);
  EXPECT_EQ(d[3], 255);
  EXPECT_EQ(d[4], 0);
}

TEST(IconChunks, FaceSizes) {
  struct Case {
    std::string face_data;
    int width, height;
  };
  // A side is the stored byte plus one. Fewer than six bytes of data leave the header's box of
  // 0x0102 by 0x0304, while a seventh byte does no harm. A stored 128 read as a signed char would
  // give -127 instead of 129.
  const Case cases[] = {
      {Bytes().bytes({47, 39, 0, 0, 0, 0}), 48, 40},
      {Bytes().bytes({47, 39, 0, 0, 0}), 0x0102, 0x0304},  // 5 bytes: skipped
      {Bytes().bytes({127, 128, 0, 0, 0, 0}), 128, 129},   // read unsigned
      {Bytes().bytes({255, 255, 0, 0, 0, 0}), 256, 256},
      {Bytes().bytes({0, 0, 0, 0, 0, 0, 0}), 1, 1},
  };
  for (const auto& c : cases) {
    IconHandle icon = load_with_chunks(chunk("FACE", c.face_data));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->box_width, c.width) << c.face_data.size();
    EXPECT_EQ(icon->box_height, c.height) << c.face_data.size();
  }
}

// 256 times 256 is 65536 pixels, whose size less one just fits the 16-bit size field.
TEST(IconChunks, LargestFaceHoldsAWholeImage) {
  std::string pixels(256 * 256, '\x07');
  IconHandle icon =
      load_with_chunks(face_chunk(256, 256) + imag_chunk({.flags = 0, .pixels = pixels}));
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->image->img_depth, -1);
  EXPECT_EQ(icon->image->img_width, 256);
  // Index 65535 is the last pixel. The byte after it is the transparent index, 255 because the
  // flags are 0.
  EXPECT_EQ(icon->image->img_data[65535], 7);
  EXPECT_EQ(icon->image->img_data[65536], 255);
}

// The box and the colour images keep one size: a "FACE" counts until an "IMAG" takes a place.
TEST(IconChunks, FaceAfterAnImageIsSkipped) {
  struct Case {
    const char* name;
    std::string chunks;
    int box_width, box_height;
    int normal_width;    // of the chunky normal image, 0 when it stays planar
    int selected_width;  // of the chunky selected image, 0 when there is none
  };
  std::string four(16, '\x01');
  std::string big(256 * 256, '\x02');
  // Only the compression number is wrong here: two pixels and three palette bytes would suit a 2x1
  // face with one colour.
  std::string refused =
      imag_chunk({.pixel_compression = 2, .pixels = "\x01\x02", .palette = "abc"});
  // The ignored later faces are chosen so that obeying them would show, either in the box size or
  // because the second image has two pixels where a 3x1 face needs three. In the last case the
  // image comes before any face and takes no place, so the face after it still counts.
  const Case cases[] = {
      {"small image, then a large face",
       face_chunk(4, 4) + imag_chunk({.flags = 0, .pixels = four}) + face_chunk(256, 256), 4, 4, 4,
       0},
      {"large image, then a small face",
       face_chunk(256, 256) + imag_chunk({.flags = 0, .pixels = big}) + face_chunk(1, 1), 256, 256,
       256, 0},
      {"the second image has the first one's size",
       face_chunk(2, 1) + small_imag(1, 0) + face_chunk(3, 1) + small_imag(2, 0), 2, 1, 2, 2},
      {"a refused image fixes the size too",
       face_chunk(2, 1) + refused + face_chunk(3, 1) + small_imag(3, 0), 2, 1, 0, 2},
      {"faces before any image: the last one counts",
       face_chunk(9, 9) + face_chunk(2, 1) + small_imag(4, 0), 2, 1, 2, 0},
      {"a skipped image fixes nothing", small_imag(1, 0) + face_chunk(2, 1) + small_imag(5, 0), 2,
       1, 2, 0},
  };
  for (const auto& c : cases) {
    IconHandle icon = load_with_chunks(c.chunks);
    ASSERT_TRUE(icon) << c.name;
    EXPECT_EQ(icon->box_width, c.box_width) << c.name;
    EXPECT_EQ(icon->box_height, c.box_height) << c.name;
    if (c.normal_width == 0) {
      EXPECT_TRUE(is_planar(icon->image)) << c.name;
    } else {
      // The fixture's planar image is 3 wide, so the depth is settled before the width is
      // compared.
      ASSERT_EQ(icon->image->img_depth, CHUNKY_IMAGE_DEPTH) << c.name;
      EXPECT_EQ(icon->image->img_width, c.normal_width) << c.name;
      // The box height serves for the image as well, since both take their size from the same
      // face.
      EXPECT_EQ(icon->image->img_height, c.box_height) << c.name;
    }
    if (c.selected_width == 0) {
      EXPECT_EQ(icon->select_image, nullptr) << c.name;
    } else {
      ASSERT_NE(icon->select_image, nullptr) << c.name;
      EXPECT_EQ(icon->select_image->img_width, c.selected_width) << c.name;
    }
  }
}

// Places go by order: the first image after a face is the normal one, the second the selected one,
// and a third is dropped. A refused image still uses up its place, so the next one does not move
// forward.
TEST(IconChunks, PlacesOfImageChunks) {
  struct Case {
    const char* name;
    std::string chunks;
    bool two_planar;
    int normal;    // -1 planar, else first pixel of the chunky image
    int selected;  // -2 none, -1 planar, else first pixel
  };
  std::string refused =
      imag_chunk({.pixel_compression = 2, .pixels = "\x01\x02", .palette = "abc"});
  // The images differ in their first pixel, so that value names the chunk that landed. In the last
  // case nine bytes are one fewer than the ten of the image header, yet the chunk still takes the
  // normal place.
  const Case cases[] = {
      {"image before any face", small_imag(1, 1) + face_chunk(2, 1) + small_imag(2, 2), false, 2,
       -2},
      {"three images", face_chunk(2, 1) + small_imag(1, 0) + small_imag(2, 0) + small_imag(3, 0),
       false, 1, 2},
      {"refused first image keeps its place", face_chunk(2, 1) + refused + small_imag(5, 0), false,
       -1, 5},
      {"refused second image keeps the planar one", face_chunk(2, 1) + small_imag(4, 0) + refused,
       true, 4, -1},
      {"second image replaces a planar one", face_chunk(2, 1) + small_imag(4, 0) + small_imag(6, 0),
       true, 4, 6},
      {"image chunk shorter than its header",
       face_chunk(2, 1) + chunk("IMAG", "123456789") + small_imag(8, 0), false, -1, 8},
  };
  for (const auto& c : cases) {
    IconHandle icon = load_with_chunks(c.chunks, c.two_planar);
    ASSERT_TRUE(icon) << c.name;
    if (c.normal == -1)
      EXPECT_TRUE(is_planar(icon->image)) << c.name;
    else
      EXPECT_TRUE(is_chunky(icon->image, static_cast<unsigned>(c.normal))) << c.name;
    if (c.selected == -2)
      EXPECT_EQ(icon->select_image, nullptr) << c.name;
    else if (c.selected == -1)
      EXPECT_TRUE(is_planar(icon->select_image)) << c.name;
    else
      EXPECT_TRUE(is_chunky(icon->select_image, static_cast<unsigned>(c.selected))) << c.name;
  }
}

// The box width shows how far the walk came: 0x0102 from the header means that no face was
// applied, and any other width names the face that was.
TEST(IconChunks, WalkOverLengths) {
  struct Case {
    const char* name;
    std::string chunks;
    int width;  // box width after the walk
  };
  // Eight bytes of id and length, seven of data and one of padding. A walk that forgot the padding
  // would look for the next id one byte too early and miss the face.
  std::string odd = Bytes().raw("JUNK").u32(7).raw("1234567").u8(0);  // next id at offset 16
  // A length with the top bit set takes all that is left as data, so "JUNK" swallows the face
  // behind it while a "FACE" still finds its six bytes. A plain length beyond the payload ends the
  // walk, but what came before stays applied. The last case has odd data without a pad byte at the
  // very end, which is accepted.
  const Case cases[] = {
      {"odd length is padded", odd + face_chunk(20, 20), 20},
      {"unknown chunks are skipped", chunk("ANNO", "hello!") + face_chunk(21, 20), 21},
      {"top bit takes the rest", Bytes().raw("JUNK").u32(0x80000000).raw(face_chunk(22, 20)).str(),
       0x0102},
      {"top bit on a face", Bytes().raw("FACE").u32(0xFFFFFFFF).bytes({22, 19, 0, 0, 0, 0}).str(),
       23},
      {"length past the payload stops", Bytes().raw("JUNK").u32(100).raw(face_chunk(24, 2)).str(),
       0x0102},
      {"chunks before a stop apply", face_chunk(25, 2) + Bytes().raw("FACE").u32(7).u8(1).str(),
       25},
      {"payload shorter than a chunk header", "FACE\0\0\0", 0x0102},
      {"odd chunk ending the payload",
       Bytes().raw("FACE").u32(7).bytes({26, 1, 0, 0, 0, 0, 0}).str(), 27},
  };
  for (const auto& c : cases) {
    IconHandle icon = load_with_chunks(c.chunks);
    ASSERT_TRUE(icon) << c.name;
    EXPECT_EQ(icon->box_width, c.width) << c.name;
  }
}

// The face is 2x2 throughout, so an image needs four pixels, and with a palette three bytes for
// each colour.
TEST(IconChunks, PixelAndPaletteData) {
  struct Case {
    const char* name;
    ImagFields imag;
    bool accepted;
    std::string warning;
  };
  // A pixel size of 0x8000 is more than the chunk holds, so the pixels get all the remaining
  // bytes: harmless without a palette, but with one nothing is left for it. In the run-length data
  // 253 repeats the next value 257 - 253 = 4 times, which fills the face and leaves two bytes
  // over. The palette's leading 5 announces 5 + 1 = 6 literal bytes, enough for two colours.
  const Case cases[] = {
      {"raw pixels short", {.flags = 0, .pixels = "\x01\x02\x03"}, false, ""},
      {"raw pixels long are cut", {.flags = 0, .pixels = "\x01\x02\x03\x04\x05"}, true, ""},
      {"palette short",
       {.colours = 2, .pixels = "\x01\x02\x03\x04", .palette = "abcde"},
       false,
       ""},
      {"pixel size beyond the chunk leaves no palette",
       {.flags = 0, .pixels = "\x01\x02\x03\x04", .pixel_size = 0x8000},
       true,
       ""},
      {"pixel size beyond the chunk starves the palette",
       {.pixels = "\x01\x02\x03\x04", .palette = "abc", .pixel_size = 0x8000},
       false,
       ""},
      {"run-length pixels leaving 2 bytes",
       {.flags = 0, .pixel_compression = 1, .pixels = Bytes().bytes({253, 9, 7, 7})},
       true,
       "Warning:  Left 2 bytes unused.\n"},
      {"run-length palette without a palette flag",
       {.flags = 0, .palette_compression = 1, .pixels = "\x01\x02\x03\x04", .palette = "xyz"},
       true,
       "Warning:  Left 3 bytes unused.\n"},
      {"run-length palette",
       {.colours = 2,
        .palette_compression = 1,
        .pixels = "\x01\x02\x03\x04",
        .palette = Bytes().bytes({5, 1, 2, 3, 4, 5, 6})},
       true,
       ""},
      {"palette compression 2",
       {.palette_compression = 2, .pixels = "\x01\x02\x03\x04", .palette = "abc"},
       false,
       ""},
      {"run-length width 0",
       {.flags = 0, .pixel_compression = 1, .bits = 0, .pixels = "\x03"},
       false,
       ""},
      {"run-length width 9",
       {.flags = 0, .pixel_compression = 1, .bits = 9, .pixels = "\x03\x01\x01"},
       false,
       ""},
      {"raw ignores the width", {.flags = 0, .bits = 0, .pixels = "\x01\x02\x03\x04"}, true, ""},
  };
  for (const auto& c : cases) {
    // Must exist before the load, as the warnings are written to stderr while the chunk is
    // decoded.
    StderrCapture err;
    IconHandle icon = load_with_chunks(face_chunk(2, 2) + imag_chunk(c.imag));
    EXPECT_EQ(err.text(), c.warning) << c.name;
    ASSERT_TRUE(icon) << c.name;
    // A refused image does not fail the load, so acceptance is read from the depth.
    EXPECT_EQ(icon->image->img_depth == -1, c.accepted) << c.name;
  }
}

// The bits run on across byte borders: FE is an eight-bit count for 257 - 254 = 3 repeats of the
// four-bit 7, then 01 announces two literals, 1 and 2, and the last four bits are unused. The
// palette keeps eight bits per value whatever the pixel width: FB repeats 9 six times.
TEST(IconChunks, DecodedRunLengthValues) {
  // 4 bits per value: a run of 3 sevens, then a literal of 1, 2 (zero bits at the end).
  ImagFields s{.colours = 2,
               .flags = HAS_PALETTE,
               .pixel_compression = 1,
               .palette_compression = 1,
               .bits = 4,
               .pixels = Bytes().bytes({0xFE, 0x70, 0x11, 0x20}),
               .palette = Bytes().bytes({0xFB, 9})};
  IconHandle icon = load_with_chunks(face_chunk(5, 1) + imag_chunk(s));
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->image->img_depth, -1);
  // Five pixels, then no transparent index (255), the colour count less one (1) and the flags (2),
  // then two palette colours of nines.
  const unsigned char expected[] = {7, 7, 7, 1, 2, 255, 1, 2, 9, 9, 9, 9, 9, 9};
  for (std::size_t i = 0; i < sizeof expected; ++i)
    EXPECT_EQ(icon->image->img_data[i], expected[i]) << i;
}

}  // namespace
