/*
 * Composites RGBA pictures over the colour map's first entry and bakes them into an icon file.
 * bake_icon_file runs the steps in order: rescale the map, composite each look, reduce the looks
 * to map indices, quantize the same looks to palettes of their own when asked, then write.
 * Compositing loses the alpha, so each CompositedLook carries flags for the transparent pixels,
 * which both the planar and the colour path read. A look that can't be reduced, quantized or
 * encoded ends the bake before the icon is written.
 */
#include <string_view>
#include <vector>

#include "formats/icon/colour_image_writer.h"
#include "formats/icon/icon_file_writer.h"
#include "palette/colour_quantizer.h"
#include "tools/picture_icons/icon_from_picture.h"

namespace {

// One look of the icon composited over the background, with its fully transparent pixels.
struct CompositedLook {
  PpmPicture picture;
  // Needed because, once composited, a transparent pixel looks just like an opaque one of the
  // background colour.
  std::vector<std::uint8_t> transparent;  // per pixel, 1: fully transparent
};

CompositedLook composite_look(const RgbaPicture& picture, const std::uint16_t background[3],
                              bool darken) {
  CompositedLook look{composite_picture(picture, background, darken), {}};
  look.transparent.resize(static_cast<std::size_t>(picture.width) *
                          static_cast<std::size_t>(picture.height));
  // Only alpha 0 sets the flag. A pixel of alpha 1 counts as visible, though its blended colour is
  // almost the background's.
  for (std::size_t i = 0; i < look.transparent.size(); ++i)
    look.transparent[i] = picture.rgba[4 * i + 3] == 0 ? 1 : 0;
  return look;
}

// Reduces one look and gives its fully transparent pixels index 0.
ReduceResult reduce_look(const CompositedLook& look, bool dither, PpmPicture& colormap,
                         const ReduceOptions& options, IndexedImage& image) {
  const ReduceResult result = reduce_loaded_picture(look.picture, dither, colormap, image, options);
  if (result.status != ReduceStatus::ok) return result;
  const auto width = static_cast<std::size_t>(look.picture.width);
  // The reduction is given colours and no transparency, so index 0 is put in afterwards instead of
  // being left to the colour match. Index rows start stride elements apart, while the flags are
  // packed at the picture's width.
  for (std::size_t y = 0; y < static_cast<std::size_t>(look.picture.height); ++y) {
    std::uint8_t* row = image.indices.data() + y * image.stride;
    for (std::size_t x = 0; x < width; ++x) {
      if (look.transparent[y * width + x] != 0) row[x] = 0;
    }
  }
  return result;
}

// The look's pixels at width x height for its colour image: cut, or padded with transparent
// pixels, at the right and the bottom.
struct ColourLook {
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> transparent;
  QuantizeRequest request(const std::uint16_t background[3], int colours) const {
    QuantizeRequest r;
    r.rgb = rgb;
    r.transparent = transparent;
    r.max_colours = colours;
    // The narrowing loses nothing: bake_icon_file takes the background from a map already rescaled
    // to 255.
    for (int c = 0; c < 3; ++c) r.background[c] = static_cast<std::uint8_t>(background[c]);
    return r;
  }
};

ColourLook colour_look(const CompositedLook& look, int width, int height,
                       const std::uint16_t background[3]) {
  const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // All flags start at 1, so a padding pixel needs only its colour written.
  ColourLook out{std::vector<std::uint8_t>(3 * n), std::vector<std::uint8_t>(n, 1)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Source and target have different row lengths, hence two offsets. From a 40-wide look to a
      // 48-wide image, pixel (5, 3) moves from element 125 to 149, and pixel (45, 3) is padding.
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x);
      if (x >= look.picture.width || y >= look.picture.height) {
        for (int c = 0; c < 3; ++c)
          out.rgb[3 * at + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(background[c]);
        continue;
      }
      const std::size_t from =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(look.picture.width) +
          static_cast<std::size_t>(x);
      for (std::size_t c = 0; c < 3; ++c)
        out.rgb[3 * at + c] = static_cast<std::uint8_t>(look.picture.samples[3 * from + c]);
      out.transparent[at] = look.transparent[from];
    }
  }
  return out;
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
    // Records where each row's first sample lies: at width 10, row 2 starts at 60.
    out.rows[static_cast<std::size_t>(y)] = at;
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.pixel(x, y);
      const int alpha = p[3];
      for (int c = 0; c < 3; ++c) {
        int colour = p[c];
        // Darkens before blending, so the background showing through a half-transparent pixel
        // keeps its brightness. Adding 128 rounds to nearest: 200 becomes (30800 + 128) >> 8 =
        // 120.
        if (darken) colour = (colour * ICONFROM_DARKEN_KEEP + 128) >> 8;
        // Weighted mean, rounded to nearest: 200 over a background of 100 at alpha 128 gives 38427
        // / 255 = 150. Alpha 255 yields the colour exactly and alpha 0 the background exactly, so
        // transparent pixels need no case of their own.
        const int mixed = (colour * alpha + background[c] * (255 - alpha) + 127) / 255;
        out.samples[at++] = static_cast<std::uint16_t>(mixed);
      }
    }
  }
  return out;
}

BakeResult bake_icon_file(const BakeRequest& request, PpmPicture& colormap, std::FILE* out) {
  // The background is read from the first three samples below, so the map must hold at least one
  // entry.
  if (colormap.width == 0 || colormap.height == 0 || colormap.samples.size() < 3) {
    return {BakeStatus::reduce_failed, {ReduceStatus::empty_colour_map, PpmStatus::ok}};
  }
  // Has to come before the background is read, because compositing mixes it with 8-bit samples. In
  // a map of maximum 15, white would otherwise count as 15 of 255, nearly black.
  if (!rescale_colour_map(colormap, 255, request.reduce.note_stream)) {
    return {BakeStatus::colour_map_unscalable, {}};
  }
  const std::uint16_t background[3] = {colormap.samples[0], colormap.samples[1],
                                       colormap.samples[2]};
  // With neither a second picture nor a derived look, the icon has one image and the selected
  // variables stay empty. A given picture wins over derive_selected.
  const bool two_images = request.selected != nullptr || request.derive_selected;
  const CompositedLook normal_look = composite_look(*request.normal, background, false);
  CompositedLook selected_look;
  if (two_images) {
    selected_look = request.selected != nullptr
                        ? composite_look(*request.selected, background, false)
                        : composite_look(*request.normal, background, true);
  }

  BakeResult result;
  IndexedImage normal;
  result.reduce = reduce_look(normal_look, request.dither, colormap, request.reduce, normal);
  if (result.reduce.status != ReduceStatus::ok) return {BakeStatus::reduce_failed, result.reduce};
  IndexedImage selected;
  if (two_images) {
    // Replaces the normal look's result, so after a successful bake of two images result.reduce
    // describes the selected one.
    result.reduce = reduce_look(selected_look, request.dither, colormap, request.reduce, selected);
    if (result.reduce.status != ReduceStatus::ok) return {BakeStatus::reduce_failed, result.reduce};
  }

  std::vector<ColourImage> colour;
  std::vector<std::uint8_t> container;
  if (request.colour_images) {
    // Too large a side is no failure: the container stays empty, the planar images are still
    // written, and planar_only lets the caller tell the user.
    if (normal.width > FACE_MAX_SIDE || normal.height > FACE_MAX_SIDE) {
      result.planar_only = true;
    } else {
      const int width = normal.width, height = normal.height;
      colour.resize(two_images ? 2 : 1);
      // The normal image sets the size for both colour images, so only a selected picture of
      // another size is cut or padded.
      const ColourLook normal_colour = colour_look(normal_look, width, height, background);
      if (quantize_colour_image(normal_colour.request(background, request.colours), colour[0]) !=
          QuantizeStatus::ok)
        return {BakeStatus::out_of_memory, {}};
      if (two_images) {
        // The darkened look starts from the normal one's palette: it is the same picture, so
        // a search from scratch would find much the same clusters.
        const ColourLook selected_colour = colour_look(selected_look, width, height, background);
        const QuantizeRequest selected_request =
            selected_colour.request(background, request.colours);
        // quantize_like reads colour[0], so the normal look must be quantized first. A separate
        // selected picture may have quite different colours and gets its own palette search.
        const QuantizeStatus status = request.selected != nullptr
                                          ? quantize_colour_image(selected_request, colour[1])
                                          : quantize_like(selected_request, colour[0], colour[1]);
        if (status != QuantizeStatus::ok) return {BakeStatus::out_of_memory, {}};
      }
      if (encode_colour_images(normal.width, normal.height, colour, container) !=
          ColourImageStatus::ok)
        return {BakeStatus::out_of_memory, {}};
    }
  }

  const PlanarImage planar[2] = {planar_image(normal), planar_image(selected)};
  IconFile file;
  file.type = request.type;
  file.image_count = two_images ? 2 : 1;
  // The callback refers to the local planar array, so file must not be used after this function
  // returns.
  file.image = [&](int index) { return &planar[index]; };
  file.colour_images = container;
  if (write_icon_file(out, file).status != IconFileStatus::ok) return {BakeStatus::too_large, {}};
  return result;
}

const char* bake_result_message(const BakeResult& result) {
  switch (result.status) {
    case BakeStatus::ok:
      return "";
    case BakeStatus::colour_map_unscalable: {
      // Wraps the status in a fresh ReduceResult so that the wording comes from
      // reduce_result_message, as it does for the reduction's own failures.
      ReduceResult unscalable;
      unscalable.status = ReduceStatus::colour_map_unscalable;
      return reduce_result_message(unscalable);
    }
    case BakeStatus::reduce_failed:
      return reduce_result_message(result.reduce);
    case BakeStatus::out_of_memory:
      return "out of memory!\n";
    case BakeStatus::too_large:
      return ppm_status_message(PpmStatus::too_large);
  }
  return "";
}
