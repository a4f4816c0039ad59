// The row-wise store that writes the X image's buffer directly against the pixel-by-pixel
// XPutPixel store: the same bytes, for every screen depth and both byte orders.
// gtest before Xlib, whose None and Bool macros clash with it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/display/image_pixels.h"
#include "support/display/image_to_pixmap_mode.h"
#include "tests/display/test_images.h"
#include "tests/display/x_fixture.h"

namespace {

// An XImage over a buffer the test owns, so that two stores can be compared byte by byte without a
// pixmap. The destructor detaches the buffer first, because XDestroyImage would otherwise free
// memory that belongs to the vector.
struct OwnedXImage {
  XImage* image = nullptr;
  std::vector<char> buffer;
  OwnedXImage(Display* display, int width, int height, int byte_order) {
    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    // Passing 0 as the line length lets Xlib work it out from the width and the pad, so the buffer
    // can be sized only afterwards. The pad matches the pixel size, so lines have no spare bytes:
    // 7 pixels at depth 16 take 14 bytes, and a store that runs past a row spoils the next one.
    image =
        XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(depth), ZPixmap,
                     0, nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height),
                     depth <= 8    ? 8
                     : depth <= 16 ? 16
                                   : 32,
                     0);
    // Both images start from the same fill, so a pixel that only one store writes shows up as a
    // difference.
    buffer.assign(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height), 0x5a);
    image->data = buffer.data();
    // Replaces the order the server reported, so both byte orders are tested on any host.
    image->byte_order = byte_order;
  }
  ~OwnedXImage() {
    image->data = nullptr;
    XDestroyImage(image);
  }
};

// The parameter is the screen depth, and each test runs on a server of its own.
class DirectStore : public ::testing::TestWithParam<int> {
 protected:
  XTestScreen x{GetParam()};
  // The seed depends only on the depth, so a failing combination comes up again on the next run.
  std::mt19937 random{GetParam() * 7919u};

  std::vector<std::uint8_t> random_bytes(size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  }
};

TEST_P(DirectStore, PlanarImagesStoreTheSameBytesAsXPutPixel) {
  // The widths lie on and around multiples of 8, where a row of plane bits ends exactly at a byte,
  // just before it or just after it. Depth 0 is an image with no plane data at all.
  const int widths[] = {1, 7, 8, 9, 16, 17, 33, 70};
  const int depths[] = {0, 1, 2, 5, 8};
  const std::uint8_t masks[] = {0xff, 0x05, 0x5a, 0x00, 0x81};
  std::vector<std::uint64_t> palette(256);
  // The upper 32 bits are filled too, so both stores must cut a palette entry down to the pixel
  // size in the same way.
  for (auto& p : palette) p = random() | static_cast<std::uint64_t>(random()) << 32;
  for (int order : {LSBFirst, MSBFirst}) {
    for (int width : widths) {
      for (int depth : depths) {
        for (std::uint8_t mask : masks) {
          // One of the masks is paired with a smaller palette mask, so that indices above 31 are
          // folded: 90 & 31 is 26.
          const int palette_mask = mask == 0x5a ? 31 : 255;
          SCOPED_TRACE(testing::Message() << "order " << order << " width " << width << " depth "
                                          << depth << " mask " << int(mask));
          const int height = 3;
          ImagePtr image =
              make_image({width, height, depth, 0, 0, mask, static_cast<std::uint8_t>(random())},
                         random_bytes(static_cast<size_t>(depth) * height * row_bytes(width)));
          OwnedXImage slow(x.display, width, height, order);
          OwnedXImage fast(x.display, width, height, order);
          // Only the direct store is given scratch space, sized for one image width; the per-pixel
          // store gets an empty one.
          std::vector<unsigned char> scratch(image_pixels_scratch_size(width));
          image_store_planar(slow.image, *image, palette.data(), palette_mask,
                             PixelStoreMode::per_pixel, {});
          image_store_planar(fast.image, *image, palette.data(), palette_mask,
                             PixelStoreMode::direct, scratch);
          ASSERT_EQ(slow.buffer, fast.buffer);
        }
      }
    }
  }
}

TEST_P(DirectStore, ChunkyImagesStoreTheSameBytesAsXPutPixel) {
  unsigned long table[256];
  // An image byte can take any value from 0 to 255, so all 256 entries are filled and no mask is
  // needed.
  for (auto& t : table) t = random() | static_cast<unsigned long>(random()) << 32;
  for (int order : {LSBFirst, MSBFirst}) {
    for (int width : {1, 3, 8, 31}) {
      SCOPED_TRACE(testing::Message() << "order " << order << " width " << width);
      const int height = 4;
      ImagePtr image = make_image({width, height, CHUNKY_IMAGE_DEPTH},
                                  random_bytes(static_cast<size_t>(width * height)));
      OwnedXImage slow(x.display, width, height, order);
      OwnedXImage fast(x.display, width, height, order);
      image_store_chunky(slow.image, *image, table, PixelStoreMode::per_pixel);
      image_store_chunky(fast.image, *image, table, PixelStoreMode::direct);
      ASSERT_EQ(slow.buffer, fast.buffer);
    }
  }
}

// Compares the whole path to a pixmap. The 37 x 5 image at offset 3, 2 in a 45 x 9 box covers
// columns 3 to 39 and rows 2 to 6, with background on every side.
TEST_P(DirectStore, PixmapsFromBothStoresMatch) {
  const int width = 37, height = 5;
  std::vector<std::uint64_t> palette(16);
  // The values run 1, 4, 7 up to 46: they are distinct, fit in 8 bits at every depth, and none
  // equals the background pixel 2.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = i * 3 + 1;
  ImagePtr image =
      make_image({width, height, 4, 3, 2, 0x0f, 0}, random_bytes(4 * height * row_bytes(width)));
  Pixmap pixmaps[2];
  int i = 0;
  for (PixelStoreMode mode : {PixelStoreMode::per_pixel, PixelStoreMode::direct}) {
    pixmaps[i++] = image_to_pixmap_mode(x.display, x.window, x.gc, 2, palette.data(), 15,
                                        image.get(), 45, 9, nullptr, mode);
  }
  ASSERT_NE(pixmaps[0], 0u);
  ASSERT_NE(pixmaps[1], 0u);
  // The drawing and the reading use the same connection, so the server handles them in order and
  // no XSync is needed.
  EXPECT_EQ(read_pixels(x.display, pixmaps[0], 45, 9), read_pixels(x.display, pixmaps[1], 45, 9));
}

// These depths select the three different pads in OwnedXImage: 32, 16 and 8 bits.
INSTANTIATE_TEST_SUITE_P(ScreenDepths, DirectStore, ::testing::Values(24, 16, 8),
                         [](const auto& param_info) {
                           return "depth" + std::to_string(param_info.param);
                         });

}  // namespace
