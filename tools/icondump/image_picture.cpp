/*
 * Renders an icon image as raw RGB samples or as text, both through the same two steps:
 * image_index turns a pixel into a colour index, and index_colour turns that index into three
 * bytes or null. Both steps branch on CHUNKY_IMAGE_DEPTH, so the way pixels are read always
 * matches the place their colours come from. image_picture builds the picture that write_p6 puts
 * out, while write_ascii goes straight from the image to the stream.
 */
#include <array>
#include <string>

#include "formats/icon/icon_format.h"
#include "tools/icondump/image_picture.h"

int image_index(const IconImage& image, int x, int y) {
  if (image.img_depth != CHUNKY_IMAGE_DEPTH) return planar_pixel_index(image, x, y);
  return image.img_data[static_cast<std::size_t>(y) * image.img_width + x];
}

const unsigned char* index_colour(const IconImage& image, const ColourMap& map, int index) {
  // The result points into the map or the image and lasts no longer than they do. Entry 2 starts
  // at byte 6. Only the upper bound is tested, so index must not be negative.
  if (image.img_depth != CHUNKY_IMAGE_DEPTH)
    return index < map.entries() ? map.rgb.data() + 3 * index : nullptr;
  return index < chunky_colour_count(image) ? chunky_palette(image) + 3 * index : nullptr;
}

RgbPicture image_picture(const IconImage& image, const ColourMap& map) {
  static const unsigned char black[3] = {0, 0, 0};
  RgbPicture p;
  p.width = image.img_width;
  p.height = image.img_height;
  // Samples are copied unscaled, so a planar picture has to carry the map's own maximum; a chunky
  // one keeps 255.
  if (image.img_depth != CHUNKY_IMAGE_DEPTH) p.max_value = map.max_value;
  p.rgb.reserve(static_cast<std::size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* colour = index_colour(image, map, image_index(image, x, y));
      if (!colour) {
        colour = black;
        ++p.outside;
      }
      p.rgb.insert(p.rgb.end(), colour, colour + 3);
    }
  return p;
}

void write_p6(std::FILE* out, const RgbPicture& picture) {
  std::fprintf(out, "P6\n%d %d\n%d\n", picture.width, picture.height, picture.max_value);
  std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), out);
}

namespace {

// The first characters are the easiest to tell apart; the rest of printable ASCII follows.
std::string ascii_alphabet() {
  std::string s = ".#@%*+=-:ox";
  // Starting at '!' leaves out the space, and '?' is held back for the indices that share it. That
  // makes 93 characters, each found once.
  for (int c = '!'; c <= '~'; ++c)
    if (c != '?' && s.find(static_cast<char>(c)) == std::string::npos)
      s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace

void write_ascii(std::FILE* out, const IconImage& image, const ColourMap& map) {
  static const std::string alphabet = ascii_alphabet();
  std::array<char, 256> glyph{};  // 0: index not seen yet
  std::vector<int> order;         // indices in order of first appearance
  bool others = false;
  for (int y = 0; y < image.img_height; ++y) {
    for (int x = 0; x < image.img_width; ++x) {
      int index = image_index(image, x, y);
      // '?' also counts as seen, so an index that came too late for a character of its own keeps
      // '?' and stays out of the legend.
      if (!glyph[index]) {
        if (order.size() < alphabet.size()) {
          glyph[index] = alphabet[order.size()];
          order.push_back(index);
        } else {
          glyph[index] = '?';
          others = true;
        }
      }
      std::fputc(glyph[index], out);
    }
    std::fputc('\n', out);
  }
  std::fputc('\n', out);
  int max_value = image.img_depth == CHUNKY_IMAGE_DEPTH ? 255 : map.max_value;
  // Rounds to the nearest 8-bit value: with a maximum of 15, 7 gives (1785 + 7) / 15 = 119,
  // printed as 77.
  auto eight_bit = [max_value](unsigned v) { return (v * 255 + max_value / 2) / max_value; };
  for (int index : order) {
    std::fprintf(out, "%c  index %3d  ", glyph[index], index);
    if (const unsigned char* c = index_colour(image, map, index))
      std::fprintf(out, "#%02x%02x%02x\n", eight_bit(c[0]), eight_bit(c[1]), eight_bit(c[2]));
    else
      std::fputs("no colour\n", out);
  }
  if (others) std::fputs("?  every other index\n", out);
}
