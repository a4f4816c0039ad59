// Pictures that cost more than their icon is worth, or hold less than they claim: cut-off files
// of every format, headers that claim huge sizes, compressed and rotated pictures, a missing
// loader. iconfrom as a user runs it (planar images: the map's colours); the reason is the one
// line on standard error.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/iconfrom/picture_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/picture_icons/picture_decoder_protocol.h"

namespace {

std::string iconfrom() { return build_path("tools/iconfrom/iconfrom"); }

// Colours that vary per pixel, as in the format tests.
RgbaImage pattern_image(int width, int height) {
  RgbaImage image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels.push_back({static_cast<std::uint8_t>((x * 40 + y * 3) % 256),
                              static_cast<std::uint8_t>((y * 60 + x * 5) % 256),
                              static_cast<std::uint8_t>(((x + y) * 30) % 256), 255});
  return image;
}

// 8x8 blocks of map colours, `across` by `down`, each of its own colour: survives JPEG's loss.
RgbaImage block_image(int across, int down) {
  const Rgba colours[] = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                          {255, 255, 255}, {0, 0, 0},   {255, 255, 0}};
  RgbaImage image{across * 8, down * 8, {}};
  for (int y = 0; y < down * 8; ++y)
    for (int x = 0; x < across * 8; ++x) image.pixels.push_back(colours[(y / 8) * across + x / 8]);
  return image;
}

void put_be32(std::string& to, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<char>(value >> shift));
}
void put_le16(std::string& to, std::uint32_t value) {
  to.push_back(static_cast<char>(value));
  to.push_back(static_cast<char>(value >> 8));
}
void put_le32(std::string& to, std::uint32_t value) {
  put_le16(to, value & 0xFFFF);
  put_le16(to, value >> 16);
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void png_chunk(std::string& to, const std::string& type, const std::string& data) {
  put_be32(to, static_cast<std::uint32_t>(data.size()));
  to += type + data;
  put_be32(to, crc32(type + data));
}

// A complete PNG whose header claims width x height, with four bytes of compressed data.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1A\n";
  std::string header;
  put_be32(header, width);
  put_be32(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  png_chunk(png, "IHDR", header);
  png_chunk(png, "IDAT", std::string("\x78\xDA\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12));
  png_chunk(png, "IEND", "");
  return png;
}

// A GIF screen of width x height with one 1x1 image and the trailer.
std::string gif_claiming(std::uint32_t width, std::uint32_t height) {
  std::string gif = "GIF89a";
  put_le16(gif, width);
  put_le16(gif, height);
  gif += std::string(
      "\x80\x00\x00"
      "\x00\x00\x00\xFF\xFF\xFF"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x02\x02\x4C\x01\x00;",
      25);
  return gif;
}

// A little-endian TIFF of width x height, 8-bit grey, one strip of one byte.
std::string tiff_claiming(std::uint32_t width, std::uint32_t height) {
  std::string tiff = "II*";
  tiff.push_back('\0');
  put_le32(tiff, 8);
  const std::vector<std::vector<std::uint32_t>> entries = {
      {256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1}, {262, 3, 1},
      {273, 4, 0},     {277, 3, 1},      {278, 4, height}, {279, 4, 1}};
  const std::uint32_t data_at = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  put_le16(tiff, static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    put_le16(tiff, e[0]);
    put_le16(tiff, e[1]);
    put_le32(tiff, 1);
    put_le32(tiff, e[0] == 273 ? data_at : e[2]);
  }
  put_le32(tiff, 0);
  tiff.push_back('\0');
  return tiff;
}

// A run-length BMP of width x height, 8 bits a pixel, whose data is only its end marker.
std::string bmp_claiming(std::uint32_t width, std::uint32_t height) {
  std::string bmp = "BM";
  put_le32(bmp, 14 + 40 + 8 + 2);
  put_le32(bmp, 0);
  put_le32(bmp, 14 + 40 + 8);
  put_le32(bmp, 40);
  put_le32(bmp, width);
  put_le32(bmp, height);
  put_le16(bmp, 1);
  put_le16(bmp, 8);
  put_le32(bmp, 1);  // RLE8
  put_le32(bmp, 2);
  put_le32(bmp, 2835);
  put_le32(bmp, 2835);
  put_le32(bmp, 2);
  put_le32(bmp, 0);
  bmp += std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00\x00\x01", 10);
  return bmp;
}

// A JPEG with its frame header's size replaced.
std::string jpeg_claiming(std::string jpeg, std::uint32_t width, std::uint32_t height) {
  for (std::size_t at = 2; at + 9 < jpeg.size();) {
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    const std::size_t length =
        static_cast<std::uint8_t>(jpeg[at + 2]) * 256u + static_cast<std::uint8_t>(jpeg[at + 3]);
    if (marker == 0xC0 || marker == 0xC2) {
      jpeg[at + 5] = static_cast<char>(height >> 8);
      jpeg[at + 6] = static_cast<char>(height);
      jpeg[at + 7] = static_cast<char>(width >> 8);
      jpeg[at + 8] = static_cast<char>(width);
      return jpeg;
    }
    at += 2 + length;
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// An Exif segment with only an orientation tag, placed after the start marker.
std::string jpeg_with_orientation(const std::string& jpeg, int orientation) {
  std::string tiff = "II*";
  tiff.push_back('\0');
  put_le32(tiff, 8);
  put_le16(tiff, 1);
  put_le16(tiff, 0x0112);
  put_le16(tiff, 3);
  put_le32(tiff, 1);
  put_le32(tiff, static_cast<std::uint32_t>(orientation));
  put_le32(tiff, 0);
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  segment.push_back(static_cast<char>((exif.size() + 2) >> 8));
  segment.push_back(static_cast<char>(exif.size() + 2));
  return jpeg.substr(0, 2) + segment + exif + jpeg.substr(2);
}

std::string zlib_compressed(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (at + k < bytes.size() ? static_cast<std::uint8_t>(bytes[at + k]) : 0);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out.push_back(k <= (bytes.size() - at) ? digits[group >> (18 - 6 * k) & 63] : '=');
    }
  }
  return out;
}

// A 4x4 PNG of one colour, with `extra` chunks (each type, data) after its header.
std::string flat_png(Rgba colour, const std::vector<std::pair<std::string, std::string>>& extra) {
  std::string png = "\x89PNG\r\n\x1A\n";
  std::string header;
  put_be32(header, 4);
  put_be32(header, 4);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  png_chunk(png, "IHDR", header);
  for (const auto& [type, data] : extra) png_chunk(png, type, data);
  std::string rows;
  for (int y = 0; y < 4; ++y) {
    rows.push_back('\0');
    for (int x = 0; x < 4; ++x)
      rows +=
          {static_cast<char>(colour.r), static_cast<char>(colour.g), static_cast<char>(colour.b)};
  }
  png_chunk(png, "IDAT", zlib_compressed(rows));
  png_chunk(png, "IEND", "");
  return png;
}

const char* const SVG_START =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"8\" height=\"8\">";

// An <image> of the whole drawing whose href is `href` as written.
std::string svg_image(const std::string& href) {
  return "<image width=\"8\" height=\"8\" xlink:href=\"" + href + "\"/>";
}

std::string data_url(const std::string& mime_type, const std::string& bytes) {
  return "data:" + mime_type + ";base64," + base64(bytes);
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += text;
  return out;
}

// An SVG whose picture is an SVG whose picture is ... `levels` deep, the last a PNG.
std::string svg_embedding(int levels) {
  std::string picture = data_url("image/png", flat_png({255, 0, 0}, {}));
  for (int k = 0; k < levels; ++k) {
    picture = data_url("image/svg+xml", SVG_START + svg_image(picture) + "</svg>");
  }
  return SVG_START + svg_image(picture) + "</svg>\n";
}

constexpr long GOAL_KB = 100 * 1000;  // what any small picture may cost the decoder

class PictureLimits : public testing::Test {
 protected:
  void SetUp() override { map_path_ = dir_.write("test.map", ppm_text(map_)); }

  ProgramResult run(std::vector<std::string> args, const ProgramOptions& options = {}) {
    args.insert(args.begin(), {iconfrom(), "-planar", "-map", map_path_, "-selected", "none"});
    return run_program(args, options);
  }

  // The icon's image through icondump; fails the test when iconfrom fails.
  std::optional<RgbaImage> bake(const std::string& picture, std::vector<std::string> args = {},
                                const ProgramOptions& options = {}) {
    args.push_back(picture);
    ProgramResult r = run(args, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (r.exit_status != 0) return std::nullopt;
    return icon_image(dir_.write("out.info", r.out), 1, map_path_);
  }

  ProgramResult expect_refused(const std::string& path, const std::string& reason,
                               const ProgramOptions& options = {}) {
    ProgramResult r = run({path}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "iconfrom: " + path + ": " + reason + "\n");
    return r;
  }

  TempDir dir_;
  std::vector<Rgba> map_ = picture_test_map();
  std::string map_path_;
};

TEST_F(PictureLimits, RefusesTruncatedPicturesOfEveryFormat) {
  struct Case {
    const char* name;
    const char* format;
    std::vector<std::string> extra;
    const char* title;
    bool text = false;  // cut inside its last number, a text file still looks whole
  };
  const std::vector<Case> cases = {
      {"picture.png", "png24", {}, "PNG"},
      {"picture.jpg", "jpeg", {"-quality", "90"}, "JPEG"},
      {"progressive.jpg", "jpeg", {"-interlace", "JPEG"}, "JPEG"},
      {"picture.gif", "gif", {}, "GIF"},
      {"picture.bmp", "bmp3", {}, "BMP"},
      {"top-down.bmp", "bmp3", {"-flip", "-define", "bmp:top-down=true"}, "BMP"},
      {"rle.bmp", "bmp3", {"-colors", "16", "-type", "Palette", "-compress", "RLE"}, "BMP"},
      {"picture.tiff", "tiff", {"-compress", "none"}, "TIFF"},
      {"deflate.tiff", "tiff", {"-compress", "zip"}, "TIFF"},
      {"picture.ico", "ico", {}, "ICO"},
      {"picture.ppm", "ppm", {}, "PNM"},
      {"picture.pgm", "pgm", {}, "PNM"},
      {"picture.pbm", "pbm", {}, "PNM"},
      {"plain.ppm", "ppm", {"-compress", "none"}, "PNM", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = write_picture(dir_, c.name, pattern_image(40, 30), c.format, c.extra);
    const std::string bytes = read_file(whole);
    EXPECT_TRUE(bake(whole)) << "the whole file is a picture";
    for (const std::size_t keep :
         {bytes.size() / 2, c.text ? bytes.size() / 2 : bytes.size() - 1}) {
      SCOPED_TRACE(keep);
      const std::string cut = dir_.write(std::string("cut-") + c.name, bytes.substr(0, keep));
      expect_refused(cut, std::string("truncated ") + c.title + " picture");
    }
  }
}

TEST_F(PictureLimits, RefusesHugePicturesBeforeDecodingThem) {
  const std::string small_jpeg =
      read_file(write_picture(dir_, "small.jpg", block_image(2, 2), "jpeg"));
  const std::string small_progressive = read_file(
      write_picture(dir_, "small-p.jpg", block_image(2, 2), "jpeg", {"-interlace", "JPEG"}));
  const std::string at_most = " pixels (at most 8388608)";
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"huge.png", png_claiming(8192, 8192), "8192x8192" + at_most},
      {"wide.png", png_claiming(100000, 100), "100000x100" + at_most},
      {"huge.gif", gif_claiming(8000, 8000), "8000x8000" + at_most},
      {"huge.tiff", tiff_claiming(8192, 8192), "8192x8192" + at_most},
      {"huge.bmp", bmp_claiming(8192, 8192), "8192x8192" + at_most},
      {"progressive.jpg", jpeg_claiming(small_progressive, 8192, 8192),
       "progressive JPEG of 8192x8192" + at_most},
      {"baseline.jpg", jpeg_claiming(small_jpeg, 16384, 16384),
       "16384x16384 pixels (at most 67108864)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(dir_.write(c.name, c.bytes), "picture too large: " + c.reason);
  }
  // A picture of the cap's size is read.
  const std::string cap = dir_.file("cap.png");
  ASSERT_EQ(run_program({"/usr/bin/convert", "-size", "2048x4096", "xc:blue", "png24:" + cap})
                .exit_status,
            0);
  const std::optional<RgbaImage> at_cap = bake(cap);
  ASSERT_TRUE(at_cap);
  EXPECT_EQ(at_cap->width, 32);
  EXPECT_EQ(at_cap->height, 64);
}

TEST_F(PictureLimits, RefusesWhatASmallPictureHidesInside) {
  const std::string huge = data_url("image/png", png_claiming(8000, 8000));
  const std::string at_cap = svg_image(data_url("image/png", png_claiming(2048, 4096)));
  const std::string embedded_huge = "embedded picture of 8000x8000 pixels (at most 8388608)";
  const std::string too_many = "SVG of more than 20000 elements";
  std::string compressed_text = "key";
  compressed_text += std::string(2, '\0');
  for (int k = 0; compressed_text.size() < 17000; ++k) compressed_text += std::to_string(k * 7919);
  std::string entity_chain;  // each entity the next one, 30000 deep
  for (int k = 0; k < 30000; ++k) {
    entity_chain += "<!ENTITY e" + std::to_string(k) + " \"&e" + std::to_string(k + 1) + ";\">";
  }
  entity_chain += "<!ENTITY e30000 \"x\">";
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"embedded.svg", SVG_START + svg_image(huge) + "</svg>\n", embedded_huge},
      // The parser hands the renderer the reference replaced.
      {"reference.svg",
       SVG_START + svg_image("&#100;ata:image/png;base64," + huge.substr(22)) + "</svg>\n",
       embedded_huge},
      {"entity.svg",
       "<!DOCTYPE svg [<!ENTITY picture \"" + huge + "\">]>" + SVG_START + svg_image("&picture;") +
           "</svg>\n",
       embedded_huge},
      {"two.svg", SVG_START + at_cap + at_cap + "</svg>\n",
       "embedded pictures of more than 8388608 pixels together"},
      {"groups.svg", SVG_START + repeated("<g/>", 250000) + "</svg>\n", too_many},
      {"entity-groups.svg",
       "<!DOCTYPE svg [<!ENTITY g \"" + repeated("<g/>", 1000) + "\">]>" + SVG_START +
           repeated("&g;", 21) + "</svg>\n",
       too_many},
      {"entity-chain.svg",
       "<!DOCTYPE svg [" + entity_chain + "]>" + SVG_START + "<g id=\"&e0;\"/></svg>\n",
       "SVG entities nested more than 40 deep"},
      {"deep.svg", SVG_START + repeated("<g>", 129) + repeated("</g>", 129) + "</svg>\n",
       "SVG elements nested more than 128 deep"},
      {"svg-in-svg.svg", svg_embedding(3), "SVG pictures embedded more than 2 deep"},
      {"chunk.png", flat_png({0, 0, 255}, {{"tEXt", "key" + std::string(262142, 'a')}}),
       "PNG ancillary chunk of 262145 bytes (at most 262144)"},
      {"chunks.png",
       flat_png({0, 0, 255}, std::vector<std::pair<std::string, std::string>>(
                                 5, {"tEXt", "key" + std::string(250000, 'a')})),
       "PNG ancillary chunks of more than 1048576 bytes together"},
      {"text.svg",
       SVG_START +
           svg_image(data_url("image/png", flat_png({0, 0, 255}, {{"zTXt", compressed_text}}))) +
           "</svg>\n",
       "embedded PNG compressed text of more than 16384 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r =
        expect_refused(dir_.write(c.name, c.bytes), "picture too large: " + c.reason);
    EXPECT_LE(r.peak_kb, GOAL_KB);
  }
}

// An embedded BMP whose header announces an information block of 3 GB: its loader would take that
// as the size to allocate, so a cut-off embedded picture is refused before any loader sees it.
TEST_F(PictureLimits, RefusesACutOffEmbeddedPictureBeforeItsLoader) {
  std::string bmp = "BM";
  for (const std::uint32_t field : {62u, 0u, 62u, 0xBB000000u, 8u, 8u}) {
    for (int shift = 0; shift < 32; shift += 8) bmp += static_cast<char>(field >> shift & 0xFF);
  }
  bmp += std::string(36, '\0');
  const std::string svg = SVG_START + svg_image(data_url("image/bmp", bmp)) + "</svg>\n";
  expect_refused(dir_.write("cut-bmp.svg", svg), "truncated embedded BMP picture");
}

TEST_F(PictureLimits, ReadsWhatIsInsideAPictureAtLittleCost) {
  // 120 compressed text chunks of 7.9 MB each, in under 1 MB: the decoder reads none of them.
  const std::string text = zlib_compressed(std::string(7900000, 'a'));
  std::vector<std::pair<std::string, std::string>> chunks;
  for (int k = 0; k < 120; ++k)
    chunks.push_back({"zTXt", "key" + std::to_string(k) + '\0' + '\0' + text});
  const std::string png = dir_.write("text.png", flat_png({255, 0, 0}, chunks));
  ASSERT_LT(read_file(png).size(), std::size_t{1} << 20);
  ProgramResult r = run({png});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_LE(r.peak_kb, GOAL_KB);
  const std::optional<RgbaImage> red = icon_image(dir_.write("text.info", r.out), 1, map_path_);
  ASSERT_TRUE(red);
  EXPECT_EQ(red->at(2, 2), (Rgba{255, 0, 0}));

  // Pictures embedded within the caps, and entities as drawing programs write them.
  const std::string entities =
      "<!DOCTYPE svg [<!ENTITY ns_svg \"http://www.w3.org/2000/svg\"><!ENTITY red \"" +
      data_url("image/png", flat_png({255, 0, 0}, {})) + "\">]>" +
      "<svg xmlns=\"&ns_svg;\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" "
      "height=\"8\">" +
      svg_image("&red;") + "</svg>\n";
  for (const std::string& svg : {svg_embedding(2), entities}) {
    SCOPED_TRACE(svg.substr(0, 120));
    const std::optional<RgbaImage> got = bake(dir_.write("embedding.svg", svg));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->at(4, 4), (Rgba{255, 0, 0}));
  }
}

TEST_F(PictureLimits, BoundsTheDecodersMemoryByItsBox) {
#ifndef ORVEX_SANITIZED  // the sanitizers' decoder goes without its limit
  // 1 MB of text: the renderer's layout of it would take some 360 MB.
  const std::string text =
      dir_.write("text.svg", std::string(SVG_START) + "<text y=\"4\">" +
                                 repeated("abcdefghij ", 90000) + "</text></svg>\n");
  const ProgramResult r = run({text});
  EXPECT_EQ(r.exit_status, 1);
  // Told as such (not as the library's crash), with the limit, and nothing else said.
  EXPECT_EQ(r.err, "iconfrom: " + text + ": out of memory (a decoder may use " +
                       std::to_string(picture_decoder_memory(64) >> 20) +
                       " MiB for pictures of this size)\n");
  EXPECT_LE(r.peak_kb, GOAL_KB);
#endif

  // A box of the largest size gets the memory its pixels need: an installed theme icon of nine
  // embedded pictures and their masks, about 130 MB at that size.
  const std::string icon =
      "/usr/share/icons/Adwaita/scalable/legacy/preferences-desktop-appearance-symbolic.svg";
  if (!std::filesystem::exists(icon)) GTEST_SKIP() << "no " << icon;
  const std::optional<RgbaImage> large = bake(icon, {"-size", "2000"});
  ASSERT_TRUE(large);
  EXPECT_EQ(large->width, 2000);
}

TEST_F(PictureLimits, DecodesALargeJpegAtTheSizeWanted) {
  // 12 megapixels, more than a bitmap may have: JPEG is decoded at an eighth of that.
  const std::string photo = write_picture(dir_, "photo.jpg", block_image(2, 1), "jpeg",
                                          {"-filter", "point", "-resize", "4000x2000!"});
  const std::optional<RgbaImage> got = bake(photo);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->width, 64);
  EXPECT_EQ(got->height, 32);
  EXPECT_EQ(got->at(8, 16), (Rgba{255, 0, 0}));
  EXPECT_EQ(got->at(56, 16), (Rgba{0, 255, 0}));
}

TEST_F(PictureLimits, ReadsCompressedSvg) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\" viewBox=\"0 0 8 8\" "
      "shape-rendering=\"crispEdges\"><rect width=\"4\" height=\"8\" fill=\"#ff0000\"/>"
      "<rect x=\"4\" width=\"4\" height=\"8\" fill=\"#0000ff\"/></svg>\n";
  const std::string plain = dir_.write("icon.svg", svg);
  ASSERT_EQ(run_program({"/bin/gzip", "-k", plain}).exit_status, 0);
  // Without the shared MIME database, as in a private desktop tree.
  ProgramOptions no_mime;
  no_mime.env["XDG_DATA_DIRS"] = dir_.file("no-data");
  const std::optional<RgbaImage> got = bake(plain + ".gz", {"-size", "16"}, no_mime);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->at(7, 3), (Rgba{255, 0, 0}));
  EXPECT_EQ(got->at(8, 3), (Rgba{0, 0, 255}));

  const std::string gz = read_file(plain + ".gz");
  expect_refused(dir_.write("cut.svgz", gz.substr(0, gz.size() / 2)),
                 "truncated compressed picture");
  // 20 MB of spaces inside the drawing compress to a few kilobytes.
  const std::string bomb = dir_.write(
      "bomb.svg", svg.substr(0, svg.size() - 7) + std::string(20 << 20, ' ') + "</svg>\n");
  ASSERT_EQ(run_program({"/bin/gzip", bomb}).exit_status, 0);
  expect_refused(bomb + ".gz", "picture too large: more than 16777216 bytes uncompressed");
}

TEST_F(PictureLimits, TurnsAJpegAsItsOrientationSays) {
  // 3 x 2 blocks; orientation 6 means "turn a quarter clockwise to show".
  const RgbaImage source = block_image(3, 2);
  const std::string jpeg =
      read_file(write_picture(dir_, "plain.jpg", source, "jpeg", {"-quality", "100"}));
  const std::optional<RgbaImage> got =
      bake(dir_.write("turned.jpg", jpeg_with_orientation(jpeg, 6)));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->width, 16);
  ASSERT_EQ(got->height, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(got->at(x, y), source.at(y, 15 - x)) << x << "," << y;
}

TEST_F(PictureLimits, EndsAPictureAtItsCpuLimit) {
  // Minutes of rendering without the limit.
  const std::string slow = dir_.write("slow.svg", nested_use_svg());
  expect_refused(slow, "picture takes more than 2 s of CPU time to decode");
}

TEST_F(PictureLimits, SaysWhichLoaderIsMissing) {
  // A loader list without the modules: PNG and JPEG are built into the library, the rest not.
  ProgramOptions no_modules;
  no_modules.env["GDK_PIXBUF_MODULE_FILE"] = dir_.write("loaders.cache", "\n");
  const std::string svg = dir_.write(
      "icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>\n");
  expect_refused(svg, "no picture loader for image/svg+xml; install librsvg2-common", no_modules);
  const std::string gif = write_picture(dir_, "icon.gif", pattern_image(4, 4), "gif");
  expect_refused(gif, "no picture loader for image/gif; install libgdk-pixbuf-2.0-0", no_modules);
  EXPECT_TRUE(bake(write_picture(dir_, "icon.png", pattern_image(4, 4), "png24"), {}, no_modules));
}

}  // namespace
