#include <string_view>

#include "icon_from_picture.h"
#include "icon_writer.h"

namespace {

// Reduces one picture and gives its fully transparent pixels index 0.
ReduceResult reduce_rgba(const RgbaPicture& picture, bool darken, bool dither, PpmPicture& colormap,
                         const ReduceOptions& options, IndexedImage& image) {
  const std::uint16_t background[3] = {colormap.samples[0], colormap.samples[1],
                                       colormap.samples[2]};
  const PpmPicture composited = composite_picture(picture, background, darken);
  const ReduceResult result = reduce_loaded_picture(composited, dither, colormap, image, options);
  if (result.status != ReduceStatus::ok) return result;
  for (int y = 0; y < picture.height; ++y) {
    std::uint8_t* row = image.indices.data() + static_cast<std::size_t>(y) * image.stride;
    for (int x = 0; x < picture.width; ++x) {
      if (picture.pixel(x, y)[3] == 0) row[x] = 0;
    }
  }
  return result;
}

void write_image(std::FILE* out, const IndexedImage& image) {
  write_image_header(out, image.width, image.height, image.depth);
  write_image_planes(out, image.indices, image.stride, image.height, image.depth);
}

}  // namespace

PpmPicture composite_picture(const RgbaPicture& picture, const std::uint16_t background[3],
                             bool darken) {
  PpmPicture out;
  out.width = picture.width;
  out.height = picture.height;
  out.max_value = 255;
  out.samples.resize(static_cast<std::size_t>(picture.width) *
                     static_cast<std::size_t>(picture.height) * 3);
  out.rows.resize(static_cast<std::size_t>(picture.height));
  std::size_t at = 0;
  for (int y = 0; y < picture.height; ++y) {
    out.rows[static_cast<std::size_t>(y)] = at;
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.pixel(x, y);
      const int alpha = p[3];
      for (int c = 0; c < 3; ++c) {
        int colour = p[c];
        if (darken) colour = (colour * ICONFROM_DARKEN_KEEP + 128) >> 8;
        const int mixed = (colour * alpha + background[c] * (255 - alpha) + 127) / 255;
        out.samples[at++] = static_cast<std::uint16_t>(mixed);
      }
    }
  }
  return out;
}

BakeResult bake_icon_file(const BakeRequest& request, PpmPicture& colormap, std::FILE* out) {
  if (colormap.width == 0 || colormap.height == 0 || colormap.samples.size() < 3) {
    return {BakeStatus::reduce_failed, {ReduceStatus::empty_colour_map, PpmStatus::ok}};
  }
  if (!rescale_colour_map(colormap, 255, request.reduce.note_stream)) {
    return {BakeStatus::colour_map_unscalable, {}};
  }
  IndexedImage normal;
  ReduceResult result =
      reduce_rgba(*request.normal, false, request.dither, colormap, request.reduce, normal);
  if (result.status != ReduceStatus::ok) return {BakeStatus::reduce_failed, result};
  IndexedImage selected;
  const bool two_images = request.selected != nullptr || request.derive_selected;
  if (two_images) {
    const RgbaPicture& source = request.selected != nullptr ? *request.selected : *request.normal;
    result = reduce_rgba(source, request.selected == nullptr, request.dither, colormap,
                         request.reduce, selected);
    if (result.status != ReduceStatus::ok) return {BakeStatus::reduce_failed, result};
  }
  write_icon_header(out, request.type, two_images ? 2 : 1, normal.width, normal.height,
                    std::nullopt, std::nullopt, std::nullopt, 0);
  write_image(out, normal);
  if (two_images) write_image(out, selected);
  write_icon_tail(out, request.type, std::nullopt, std::nullopt, std::nullopt);
  return {};
}

const char* bake_result_message(const BakeResult& result) {
  switch (result.status) {
    case BakeStatus::ok:
      return "";
    case BakeStatus::colour_map_unscalable: {
      ReduceResult unscalable;
      unscalable.status = ReduceStatus::colour_map_unscalable;
      return reduce_result_message(unscalable);
    }
    case BakeStatus::reduce_failed:
      return reduce_result_message(result.reduce);
  }
  return "";
}
