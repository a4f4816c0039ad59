// Icon rendering speed: the pixel-by-pixel XPutPixel store against the direct buffer store, for
// a 2000x2000 8-plane image and a 256x256 chunky image, on the display named by DISPLAY. Prints
// the best of several runs of each, side by side.
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "support/display/icon_render.h"
#include "support/display/image_colors.h"
#include "support/display/image_pixels.h"
#include "support/display/image_to_pixmap_mode.h"

namespace {

// The record and its pixel data share one allocation, with img_data pointing into it. Moving an
// Image keeps that pointer good, because the vector hands over its buffer; a copy's img_data would
// still point into the original's block.
struct Image {
  std::vector<unsigned char> block;
  IconImage* get() { return reinterpret_cast<IconImage*>(block.data()); }
};

// The record sits at the start of the block and data_size bytes of random pixels follow it. The
// caller works out data_size from the layout it wants, planar or chunky.
Image make_image(int width, int height, int depth, std::size_t data_size, std::mt19937& random) {
  Image image;
  image.block.resize(sizeof(IconImage) + data_size);
  IconImage* record = image.get();
  std::memset(record, 0, sizeof(IconImage));
  record->img_width = static_cast<std::int16_t>(width);
  record->img_height = static_cast<std::int16_t>(height);
  record->img_depth = static_cast<std::int16_t>(depth);
  record->img_data = image.block.data() + sizeof(IconImage);
  record->plane_mask = 0xff;
  for (std::size_t i = 0; i < data_size; ++i) {
    record->img_data[i] = static_cast<unsigned char>(random());
  }
  return image;
}

// The smallest time is kept rather than the mean, since interruptions by other programs can only
// lengthen a run. With runs at 0 the work is not called and 1e300 comes back.
double best_ms(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

// The last column is the first time divided by the second: 30 ms against 10 ms prints 3.0x, and a
// value below 1 means the second way was slower.
void row(const char* name, double per_pixel, double direct) {
  std::printf("%-36s %14.3f %12.3f %9.1fx\n", name, per_pixel, direct, per_pixel / direct);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "display_bench: cannot open display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const int depth = DefaultDepth(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  // The window is not mapped. It takes its depth from the root window, so the GC made on it fits
  // drawables of the default depth.
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 16, 16, 0, 0, 0);
  GC gc = XCreateGC(display, window, 0, nullptr);
  // The fixed seed gives the same pixels and colours on each run of the program, so figures from
  // different runs compare like with like.
  std::mt19937 random(12345);

  constexpr int PLANAR_SIDE = 2000;
  Image planar =
      make_image(PLANAR_SIDE, PLANAR_SIDE, 8, 8 * PLANAR_SIDE * row_bytes(PLANAR_SIDE), random);
  std::vector<std::uint64_t> palette(256);
  // These pixel values are made up, not allocated in a colormap; they only have to be stored.
  for (auto& p : palette) p = random() & 0xffffff;

  constexpr int CHUNKY_SIDE = 256;
  constexpr int COLOURS = 64;
  Image chunky = make_image(CHUNKY_SIDE, CHUNKY_SIDE, CHUNKY_IMAGE_DEPTH,
                            chunky_data_size(CHUNKY_SIDE * CHUNKY_SIDE, COLOURS), random);
  // This has to follow make_image, whose random fill covers the whole data area, the tail
  // included.
  chunky_write_tail(chunky.get()->img_data, CHUNKY_SIDE * CHUNKY_SIDE, 0, COLOURS - 1, HAS_PALETTE);
  // The random pixel bytes reach 255 although only 64 colours are declared, so the table has an
  // entry for each byte value; those from 64 up stay zero.
  unsigned long table[256] = {};
  for (int i = 0; i < COLOURS; ++i) table[i] = random() & 0xffffff;

  std::printf("screen depth %d; best of several runs, milliseconds\n", depth);
  std::printf("%-36s %14s %12s %10s\n", "case", "XPutPixel", "direct", "speed-up");

  // Times the store into client memory alone: no request goes to the X server inside the measured
  // work.
  auto store_case = [&](const char* name, IconImage* image, bool is_planar, int runs) {
    const int w = image->img_width, h = image->img_height;
    // The zero for bytes per line lets Xlib work out the row length from the width and the
    // padding. The buffer can therefore be sized only after this call: at 32 bits per pixel, 2000
    // pixels take 8000 bytes a row and 16,000,000 in all.
    XImage* ximage = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                  nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                  depth <= 8    ? 8
                                  : depth <= 16 ? 16
                                                : 32,
                                  0);
    std::vector<char> buffer(static_cast<std::size_t>(ximage->bytes_per_line) *
                             static_cast<std::size_t>(h));
    // Allocated once, outside the timed work, so that neither mode is charged for it.
    std::vector<unsigned char> scratch(image_pixels_scratch_size(w));
    ximage->data = buffer.data();
    double times[2];
    int i = 0;
    // The order matters: per_pixel fills times[0] and direct times[1], as row expects them.
    for (PixelStoreMode mode : {PixelStoreMode::per_pixel, PixelStoreMode::direct}) {
      times[i++] = best_ms(runs, [&] {
        if (is_planar) {
          image_store_planar(ximage, *image, palette.data(), 255, mode, scratch);
        } else {
          image_store_chunky(ximage, *image, table, mode);
        }
      });
    }
    // XDestroyImage frees the data along with the structure, but this buffer belongs to the
    // vector, so it is detached first.
    ximage->data = nullptr;
    XDestroyImage(ximage);
    row(name, times[0], times[1]);
  };

  // Times the whole way from icon image to pixmap, with the server's share in it. Each run gives
  // back its pixmap and colours, so the next one starts from the same state.
  auto pixmap_case = [&](const char* name, IconImage* image, int runs) {
    double times[2];
    int i = 0;
    for (PixelStoreMode mode : {PixelStoreMode::per_pixel, PixelStoreMode::direct}) {
      times[i++] = best_ms(runs, [&] {
        ImageColors colors{};
        Pixmap pixmap = image_to_pixmap_mode(display, window, gc, 0, palette.data(), 255, image, 0,
                                             0, &colors, mode);
        // Xlib only queues requests; without this wait the clock could stop before the server has
        // drawn anything.
        XSync(display, False);
        if (!pixmap) std::abort();
        XFreePixmap(display, pixmap);
        free_image_colors(display, &colors);
      });
    }
    row(name, times[0], times[1]);
  };

  store_case("pixel store, 2000x2000 8 planes", planar.get(), true, 5);
  store_case("pixel store, 256x256 chunky", chunky.get(), false, 50);
  pixmap_case("image_to_pixmap, 2000x2000 8 planes", planar.get(), 5);
  pixmap_case("image_to_pixmap, 256x256 chunky", chunky.get(), 50);

  // 256 colours: one synchronous XAllocColor each against the pipelined requests, each set freed
  // again before the next run.
  {
    std::vector<unsigned char> rgb(3 * 256);
    for (auto& c : rgb) c = static_cast<unsigned char>(random());
    const Colormap colormap = DefaultColormap(display, screen);
    std::vector<unsigned long> pixels(256);
    bool allocated[256];
    // Frees only the cells that were really allocated, because XFreeColors reports an error for a
    // pixel the client does not hold. The closing XSync keeps the server's work on the frees
    // within the timed run.
    auto release = [&] {
      std::vector<unsigned long> held;
      for (int i = 0; i < 256; ++i)
        if (allocated[i]) held.push_back(pixels[static_cast<std::size_t>(i)]);
      if (!held.empty())
        XFreeColors(display, colormap, held.data(), static_cast<int>(held.size()), 0);
      XSync(display, False);
    };
    const double one_by_one = best_ms(20, [&] {
      for (int i = 0; i < 256; ++i) {
        XColor c{};
        // Multiplying by 257 spreads 8 bits over the 16 that X uses: 0 stays 0, 0xAB becomes
        // 0xABAB and 255 becomes 65535.
        c.red = static_cast<unsigned short>(rgb[3 * static_cast<std::size_t>(i)] * 257);
        c.green = static_cast<unsigned short>(rgb[3 * static_cast<std::size_t>(i) + 1] * 257);
        c.blue = static_cast<unsigned short>(rgb[3 * static_cast<std::size_t>(i) + 2] * 257);
        // Each call waits for the server's reply, so a run pays for 256 round trips. A result of
        // zero, as when the colormap is full, leaves the entry out of the later release.
        allocated[i] = XAllocColor(display, colormap, &c) != 0;
        pixels[static_cast<std::size_t>(i)] = c.pixel;
      }
      release();
    });
    const ColourTable colours{rgb.data(), 256, -1};
    const double pipelined = best_ms(20, [&] {
      shared_colours_prepare(display, colormap, {&colours, 1});
      // Nothing took them: they are all given back.
      shared_colours_drop_unused(display, colormap);
      // Ends the run with the same wait as release does, so both figures include the server's
      // processing.
      XSync(display, False);
    });
    std::printf("%-36s %14s %12s\n", "", "XAllocColor", "pipelined");
    row("256 colours allocated and freed", one_by_one, pipelined);
  }

  XFreeGC(display, gc);
  XCloseDisplay(display);
  return 0;
}
