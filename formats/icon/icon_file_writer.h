#pragma once
// The whole icon file from one record: the header (with the drawer record for the types that have
// one), the planar images, the texts, the drawer extension and the colour-image container, in
// that order. The texts are given once and both announced in the header and written in the tail.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "formats/icon/icon_format.h"
#include "formats/icon/icon_writer.h"

// One planar image: a palette index per pixel in rows of `stride` bytes (a multiple of 16), the
// indices' bits 0 to depth - 1 becoming the bit planes.
struct PlanarImage {
  int width = 0;
  int height = 0;
  int depth = 1;
  int stride = 0;
  std::span<const std::uint8_t> indices;
};

struct IconTexts {
  std::optional<std::string_view> default_tool;
  std::optional<ToolTypes> tool_types;
  std::optional<std::string_view> tool_window;
  int stack_size = 0;
};

struct IconFile {
  IconType type = ICON_PROJECT;
  int image_count = 1;  // 1, or 2 with the selected image
  // The images in turn; the first one's sides are the icon's. Each is asked for only once the one
  // before it is written, so that a program reading its pictures one after the other holds one at
  // a time; none stops the file after the images written so far.
  std::function<const PlanarImage*(int index)> image;
  IconTexts texts;
  std::span<const std::uint8_t> colour_images;  // an encoded container (colour_image_writer.h)
};

enum class IconFileStatus {
  ok,
  too_large,  // an image side beyond ICON_IMAGE_MAX_SIDE, which no reader takes
  bad_image,  // a depth outside 1 to ICON_IMAGE_MAX_DEPTH, a side below 1, or 0 or > 2 images
  no_image,   // the image source gave none
};

struct IconFileResult {
  IconFileStatus status = IconFileStatus::ok;
  int write_error = 0;  // 0, or the errno of the stream's first failed write (EIO when it set none)
};

// Writes the file; nothing at all when the first image does not fit, and nothing more after one
// that does not. Writing goes on after a failed write, whose error is kept for the caller.
IconFileResult write_icon_file(std::FILE* stream, const IconFile& file);

// Whether an image may go into an icon file (the sizes every reader takes).
IconFileStatus check_planar_image(const PlanarImage& image);
