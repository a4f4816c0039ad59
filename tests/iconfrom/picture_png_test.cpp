// PNG pictures decoded by libpng itself give every byte the picture library's decoder gives for
// them: the installed theme icons and PNGs of every sample layout written here by libpng; the
// child forked for them by a tool without threads gives the same, and its end is reported as the
// decoder program's is.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tools/picture_icons/picture_decoder.h"
#include "tools/picture_icons/picture_decoder_protocol.h"
#include "tools/picture_icons/picture_png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class PicturePng : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    picture_decoder_find_beside(build_path("tools/iconfrom/iconfrom"));
  }
  static void TearDownTestSuite() { picture_decoder_let_go(); }
};

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Both ways, every byte; false when the lean way does not take the picture.
bool expect_same(const Bytes& bytes, const PictureRequest& request, const std::string& name) {
  if (!picture_png_takes(read_picture_header(bytes), request)) return false;
  SCOPED_TRACE(name);
  RgbaPicture lean, library;
  const PictureResult lean_result = picture_png_decode(bytes, request, lean);
  const PictureResult library_result = picture_decoder_decode(bytes, request, library);
  EXPECT_EQ(lean_result.status, PictureStatus::ok) << lean_result.reason;
  EXPECT_EQ(library_result.status, PictureStatus::ok) << library_result.reason;
  EXPECT_EQ(lean.width, library.width);
  EXPECT_EQ(lean.height, library.height);
  EXPECT_TRUE(lean.rgba == library.rgba);
  return true;
}

// A PNG written by libpng: `width` x `height` samples of `depth` bits in the colour type, each
// sample its own value from the position, with a palette of `palette` entries (and transparency
// for the first `transparent` of them) or a transparent colour, interlaced when asked; extra
// chunks (gamma, colour space) as given.
struct PngLayout {
  const char* name;
  int colour;
  int depth;
  bool interlaced = false;
  int transparent = 0;  // palette: entries with alpha; grey and RGB: a transparent colour
  double gamma = 0;     // a gAMA chunk when non-zero
  bool srgb = false;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

Bytes write_png(const PngLayout& layout, int width, int height) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, on_write, nullptr);
  png_set_IHDR(png, info, width, height, layout.depth, layout.colour,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int entries = 1 << std::min(layout.depth, 8);
  std::vector<png_color> palette;
  std::vector<png_byte> alpha;
  if (layout.colour == PNG_COLOR_TYPE_PALETTE) {
    for (int k = 0; k < entries; ++k) {
      palette.push_back({static_cast<png_byte>(k * 37), static_cast<png_byte>(255 - k * 11),
                         static_cast<png_byte>(k * 89 + 7)});
    }
    png_set_PLTE(png, info, palette.data(), entries);
    for (int k = 0; k < layout.transparent; ++k) alpha.push_back(static_cast<png_byte>(k * 50));
    if (!alpha.empty())
      png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
  } else if (layout.transparent != 0) {
    png_color_16 key{};
    key.gray = key.red = key.green = key.blue = static_cast<png_uint_16>(layout.transparent);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (layout.gamma != 0) png_set_gAMA(png, info, layout.gamma);
  if (layout.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(row_bytes));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < height; ++y) {
    Bytes& row = rows[static_cast<std::size_t>(y)];
    for (std::size_t b = 0; b < row_bytes; ++b) {
      row[b] = static_cast<std::uint8_t>((b * 29 + static_cast<std::size_t>(y) * 53 +
                                          b * static_cast<std::size_t>(y) * 3 + channels) %
                                         256);
    }
    // A few samples of the transparent colour's value.
    if (layout.colour != PNG_COLOR_TYPE_PALETTE && layout.transparent != 0 && y % 3 == 0) {
      if (layout.depth == 16) {
        row[0] = static_cast<std::uint8_t>(layout.transparent >> 8);
        row[1] = static_cast<std::uint8_t>(layout.transparent);
        if (layout.colour == PNG_COLOR_TYPE_RGB) {
          for (std::size_t b = 2; b < 6; b += 2) {
            row[b] = row[0];
            row[b + 1] = row[1];
          }
        }
      } else if (layout.depth == 8) {
        std::fill_n(row.begin(), layout.colour == PNG_COLOR_TYPE_RGB ? 3 : 1,
                    static_cast<std::uint8_t>(layout.transparent));
      }
    }
    pointers.push_back(row.data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST_F(PicturePng, GivesTheBytesOfThePictureLibraryForEveryLayout) {
  const std::vector<PngLayout> layouts = {
      {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
      {"palette 8, transparency", PNG_COLOR_TYPE_PALETTE, 8, false, 5},
      {"palette 4, transparency, interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, 3},
      {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
      {"palette 1, transparency", PNG_COLOR_TYPE_PALETTE, 1, false, 1},
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 2, transparent colour", PNG_COLOR_TYPE_GRAY, 2, false, 1},
      {"grey 4, interlaced", PNG_COLOR_TYPE_GRAY, 4, true},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
      {"grey 8, transparent colour", PNG_COLOR_TYPE_GRAY, 8, false, 77},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
      {"grey 16, transparent colour, interlaced", PNG_COLOR_TYPE_GRAY, 16, true, 0x4D4D},
      {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"grey and alpha 16, interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true},
      {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
      {"RGB 8, transparent colour", PNG_COLOR_TYPE_RGB, 8, false, 200},
      {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
      {"RGB 16, transparent colour", PNG_COLOR_TYPE_RGB, 16, false, 0x1234},
      {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"RGBA 8, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"RGBA 8, gamma 1.0", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, 1.0},
      {"RGB 8, gamma 0.8, interlaced", PNG_COLOR_TYPE_RGB, 8, true, 0, 0.8},
      {"grey 16, gamma 2.2", PNG_COLOR_TYPE_GRAY, 16, false, 0, 2.2},
      {"RGBA 8, sRGB", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0, 0, true},
  };
  for (const PngLayout& layout : layouts) {
    // Odd sizes leave interlacing's passes uneven; 64 is the default box's side.
    for (const auto& [width, height] : {std::pair{13, 7}, std::pair{64, 64}, std::pair{1, 1}}) {
      const Bytes png = write_png(layout, width, height);
      ASSERT_FALSE(png.empty()) << layout.name;
      EXPECT_TRUE(expect_same(png, {}, std::string(layout.name) + " " + std::to_string(width)))
          << layout.name;
    }
  }
  // At the size asked for, it is taken too.
  EXPECT_TRUE(expect_same(write_png(layouts[1], 32, 20), {32, true}, "-size 32"));
}

TEST_F(PicturePng, GivesTheBytesOfThePictureLibraryForTheInstalledIcons) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/icons", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".png") found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  int compared = 0;
  // Spread over the whole tree: every size and theme the machine has.
  const std::size_t step = std::max<std::size_t>(1, found.size() / 400);
  for (std::size_t k = 0; k < found.size(); k += step) {
    if (expect_same(read_bytes(found[k]), {}, found[k].string())) ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no PNG icons of 64x64 or less installed";
}

TEST_F(PicturePng, TakesOnlyWholePngsAtTheirOwnSize) {
  const Bytes png = write_png({"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8}, 40, 30);
  const PictureHeader header = read_picture_header(png);
  EXPECT_EQ(header.width, 40);
  EXPECT_EQ(header.height, 30);
  EXPECT_TRUE(picture_png_takes(header, {}));
  EXPECT_TRUE(picture_png_takes(header, {40, true}));
  EXPECT_FALSE(picture_png_takes(header, {32, false}));  // scaled down
  EXPECT_FALSE(picture_png_takes(header, {48, true}));   // scaled up
  const Bytes cut(png.begin(), png.end() - 1);
  EXPECT_FALSE(picture_png_takes(read_picture_header(cut), {}));
  RgbaPicture out;
  const PictureResult result = picture_png_decode(cut, {}, out);
  EXPECT_EQ(result.reason, "truncated PNG picture");
}

TEST_F(PicturePng, TheForkedChildGivesTheSameAndFallsBackToTheLibrary) {
  const Bytes png = write_png({"palette", PNG_COLOR_TYPE_PALETTE, 4, true, 3}, 48, 48);
  RgbaPicture forked, library;
  picture_decoder_begin_unthreaded(png, {});
  ASSERT_EQ(picture_decoder_finish_unthreaded(png, {}, forked).status, PictureStatus::ok);
  ASSERT_EQ(picture_decoder_decode(png, {}, library).status, PictureStatus::ok);
  EXPECT_TRUE(forked.rgba == library.rgba);
  EXPECT_EQ(forked.width, 48);
  // The child was reaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), 0);

  // A broken data stream: libpng refuses it, and the picture library's reason is the one given.
  Bytes broken = png;
  const std::string_view type = "IDAT";
  const std::size_t idat = static_cast<std::size_t>(
      std::search(broken.begin(), broken.end(), type.begin(), type.end()) - broken.begin());
  ASSERT_LT(idat + 8, broken.size());
  broken[idat + 6] ^= 0xFF;
  RgbaPicture lean_out, library_out;
  picture_decoder_begin_unthreaded(broken, {});
  const PictureResult lean = picture_decoder_finish_unthreaded(broken, {}, lean_out);
  const PictureResult by_library = picture_decoder_decode(broken, {}, library_out);
  EXPECT_EQ(lean.status, by_library.status);
  EXPECT_EQ(lean.reason, by_library.reason);
  EXPECT_TRUE(lean_out.rgba == library_out.rgba);
}

#ifdef __linux__
// The children of this process, from /proc.
std::vector<pid_t> children() {
  std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
  std::vector<pid_t> found;
  for (pid_t pid = 0; in >> pid;) found.push_back(pid);
  return found;
}

// The soft data-size limit of a process, from /proc ("" when it has none or is gone).
[[maybe_unused]] std::string data_limit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max data size", 0) == 0) {
      std::istringstream fields(line.substr(13));
      std::string soft;
      fields >> soft;
      return soft;
    }
  }
  return {};
}

TEST_F(PicturePng, ReportsTheForkedChildsEndAsTheDecoders) {
  // A large picture, some tens of milliseconds of decoding: time to end the child first.
  const Bytes png = write_png({"RGB 16", PNG_COLOR_TYPE_RGB, 16}, 2000, 2000);
  const PictureRequest request{2000, true};
  picture_decoder_let_go();  // only the child below is left
  std::vector<std::pair<int, std::string>> ends = {
      {SIGKILL, "the picture decoder was killed (Killed)"},
      {SIGPROF, "picture takes more than 2 s of CPU time to decode"}};
#ifndef ORVEX_SANITIZED  // the sanitizers take a crash and exit with their own status
  ends.emplace_back(SIGSEGV, "the picture library failed on this picture (Segmentation fault)");
#endif
  for (const auto& [signal, reason] : ends) {
    SCOPED_TRACE(signal);
    picture_decoder_begin_unthreaded(png, request);
    const std::vector<pid_t> forked = children();
    ASSERT_FALSE(forked.empty());
#ifndef ORVEX_SANITIZED  // the sanitizers' decoders go without the memory limit
    // The decoder program's memory limit for the box, once the child has set it.
    const std::string wanted = std::to_string(picture_decoder_memory(request.size));
    const auto limited = [&] {
      return std::any_of(forked.begin(), forked.end(),
                         [&](pid_t pid) { return data_limit(pid) == wanted; });
    };
    for (int tries = 0; tries < 1000 && !limited(); ++tries) usleep(1000);
    EXPECT_TRUE(limited()) << "no child with the data limit " << wanted;
#endif
    for (const pid_t pid : forked) kill(pid, signal);
    RgbaPicture out;
    const PictureResult result = picture_decoder_finish_unthreaded(png, request, out);
    EXPECT_EQ(result.reason, reason);
  }
}
#endif

}  // namespace
