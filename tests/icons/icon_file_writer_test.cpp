/*
 * Checks the icon file writer through temporary files. One test compares a file written by a
 * single call with the same file put together from the separate header, image and tail functions,
 * and then loads it back. The other gives the writer images it must refuse and checks both the
 * status and how many bytes were written before it stopped. OwnedImage supplies the pixel indices
 * for both, and bytes_of reads a finished file back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/icon/colour_image_writer.h"
#include "formats/icon/icon_file_writer.h"
#include "formats/icon/icon_loader.h"

namespace {

// unique_ptr calls this only for a non-null pointer, so a tmpfile that failed is not passed to
// fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The flush and rewind are needed between writing and reading the same stream. The loop keeps
// fgetc's result in an int so that a byte 0xFF is not taken for EOF. The stream is left at its
// end.
std::string bytes_of(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

// An image of the given sides and depth whose indices run through the palette.
struct OwnedImage {
  std::vector<std::uint8_t> indices;
  PlanarImage planar;
  OwnedImage(int width, int height, int depth) {
    // Rows are padded to a multiple of 16 pixels: width 17 gives 32 and width 5 gives 16, the
    // strides passed to write_image_planes below.
    const int stride = (width + 15) / 16 * 16;
    indices.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    // Only the visible columns are set; the padding keeps the zeros from resize. Depth 2 cycles
    // through 0 to 3.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        indices[static_cast<std::size_t>(y * stride + x)] =
            static_cast<std::uint8_t>((x + y) % (1 << depth));
    planar = {width, height, depth, stride, indices};
  }
};

// The one call gives the bytes of the pieces written in the file's order, texts announced in
// the header and written in the tail, and the loader takes the file back with all of it.
TEST(IconFileWriter, WholeFileIsThePiecesInOrderAndLoadsBack) {
  // Width 17 goes one pixel past a 16-pixel unit, so a wrong row padding would show. The second
  // image differs in both sides and depth, so it cannot pass with the first one's values.
  const OwnedImage normal(17, 2, 2);
  const OwnedImage selected(5, 3, 1);
  const std::string_view types[] = {"A=1", "B"};
  std::vector<std::uint8_t> container;
  // Has the same 17 by 2 size as the normal image, with every pixel set to index 1 of a two-colour
  // palette.
  const ColourImage colour{std::vector<std::uint8_t>(17 * 2, 1), {0, 0, 0, 255, 255, 255}, 0};
  ASSERT_EQ(encode_colour_images(17, 2, std::span(&colour, 1), container), ColourImageStatus::ok);

  IconFile file;
  file.type = ICON_DRAWER;
  file.image_count = 2;
  // The lambda hands out pointers to the two local images, which must stay alive until
  // write_icon_file returns.
  file.image = [&](int index) { return index == 0 ? &normal.planar : &selected.planar; };
  file.texts = {"sh", ToolTypes(types), "win", 4096};
  file.colour_images = container;
  std::unique_ptr<std::FILE, FileCloser> whole(std::tmpfile());
  const IconFileResult result = write_icon_file(whole.get(), file);
  EXPECT_EQ(result.status, IconFileStatus::ok);
  EXPECT_EQ(result.write_error, 0);

  std::unique_ptr<std::FILE, FileCloser> pieces(std::tmpfile());
  // The box size in the header is that of the first image. The texts are passed here and again to
  // the tail, and the two calls must agree; the stack size goes into the header alone.
  write_icon_header(pieces.get(), ICON_DRAWER, 2, 17, 2, "sh", ToolTypes(types), "win", 4096);
  write_image_header(pieces.get(), 17, 2, 2);
  write_image_planes(pieces.get(), normal.indices, 32, 2, 2);
  write_image_header(pieces.get(), 5, 3, 1);
  write_image_planes(pieces.get(), selected.indices, 16, 3, 1);
  write_icon_tail(pieces.get(), ICON_DRAWER, "sh", ToolTypes(types), "win");
  // The colour images come last, after the texts.
  std::fwrite(container.data(), 1, container.size(), pieces.get());
  EXPECT_EQ(bytes_of(whole.get()), bytes_of(pieces.get()));

  // bytes_of left the stream at its end, so without this the loader would find nothing to read.
  std::rewind(whole.get());
  const IconHandle icon(icon_load_stream(whole.get()));
  ASSERT_TRUE(icon);
  EXPECT_STREQ(icon->default_tool, "sh");
  ASSERT_NE(icon->tool_types, nullptr);
  EXPECT_STREQ(icon->tool_types[0], "A=1");
  EXPECT_STREQ(icon->tool_types[1], "B");
  // The list ends with a null pointer after its two entries.
  EXPECT_EQ(icon->tool_types[2], nullptr);
  EXPECT_STREQ(icon->tool_window, "win");
  EXPECT_EQ(icon->stack_size, 4096u);
  ASSERT_NE(icon->select_image, nullptr);
  EXPECT_EQ(icon->select_image->img_width, 5);
}

// What no reader would take is never started; a second image that does not come or does not fit
// ends the file after the first.
TEST(IconFileWriter, ImagesThatDoNotFitStopTheFile) {
  const OwnedImage fits(3, 2, 1);
  const OwnedImage wide(ICON_IMAGE_MAX_SIDE + 1, 1, 1);
  const OwnedImage largest(ICON_IMAGE_MAX_SIDE, 1, 1);
  // It has no pixels at all, so the size must be refused before any are read.
  const PlanarImage tall{1, ICON_IMAGE_MAX_SIDE + 1, 1, 16, {}};
  // Its single pixel lies well inside the borrowed indices, so only the depth is at fault.
  const PlanarImage deep{1, 1, ICON_IMAGE_MAX_DEPTH + 1, 16, fits.indices};
  // The length of a file that stops after its first image: no second image header and no tail.
  const std::size_t first_only = ICON_HEADER_SIZE + IMAGE_HEADER_SIZE + plane_data_size(3, 2, 1);
  // A fault known from the count or the first image leaves the file empty, while one in the second
  // leaves first_only bytes. Three images are refused by their number, though the image itself is
  // valid. The last case sits exactly on the side limit and must pass.
  const struct {
    const char* what;
    const PlanarImage* first;
    const PlanarImage* second;
    int count;
    IconFileStatus status;
    std::size_t bytes;
  } cases[] = {
      {"first too wide", &wide.planar, nullptr, 1, IconFileStatus::too_large, 0},
      {"first too tall", &tall, nullptr, 1, IconFileStatus::too_large, 0},
      {"first too deep", &deep, nullptr, 1, IconFileStatus::bad_image, 0},
      {"first missing", nullptr, nullptr, 1, IconFileStatus::no_image, 0},
      {"three images", &fits.planar, &fits.planar, 3, IconFileStatus::bad_image, 0},
      {"second missing", &fits.planar, nullptr, 2, IconFileStatus::no_image, first_only},
      {"second too wide", &fits.planar, &wide.planar, 2, IconFileStatus::too_large, first_only},
      {"largest fits", &largest.planar, nullptr, 1, IconFileStatus::ok,
       ICON_HEADER_SIZE + IMAGE_HEADER_SIZE + plane_data_size(ICON_IMAGE_MAX_SIDE, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IconFile file;
    file.type = ICON_TOOL;
    file.image_count = c.count;
    file.image = [&](int index) { return index == 0 ? c.first : c.second; };
    std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
    EXPECT_EQ(write_icon_file(out.get(), file).status, c.status);
    EXPECT_EQ(bytes_of(out.get()).size(), c.bytes);
  }
}

}  // namespace
