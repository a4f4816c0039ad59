#pragma once
// From RGBA pictures to an icon file, through the converter's reduction and writers: every pixel
// is composited over colour-map entry 0 (the desktop background). The planar images reduce it to
// the nearest colour-map colour, fully transparent pixels taking index 0 exactly; the colour
// images after them quantize it to a palette of each image's own, fully transparent pixels taking
// an entry of entry 0's colour marked transparent.

#include <cstdint>
#include <cstdio>

#include "formats/icon/icon_format.h"
#include "formats/ppm/ppm_picture.h"
#include "reduction/colour_reduction.h"
#include "tools/picture_icons/picture_loader.h"

// What the darkened selected look keeps of each colour sample, in 256ths.
inline constexpr int ICONFROM_DARKEN_KEEP = 154;

// Colours of each colour image's palette unless asked otherwise, and the fewest one may ask for.
inline constexpr int BAKE_DEFAULT_COLOURS = 256;
inline constexpr int BAKE_MIN_COLOURS = 2;

enum class BakeStatus {
  ok,
  colour_map_unscalable,  // see ReduceStatus
  reduce_failed,          // see BakeResult::reduce
  out_of_memory,          // quantizing or coding a colour image
  too_large,              // a side beyond ICON_IMAGE_MAX_SIDE; nothing is written
};

struct BakeResult {
  BakeStatus status = BakeStatus::ok;
  ReduceResult reduce;
  bool planar_only = false;  // colour images were asked for, but the icon is too large for them
};

struct BakeRequest {
  IconType type = ICON_PROJECT;
  bool dither = false;
  const RgbaPicture* normal = nullptr;
  const RgbaPicture* selected = nullptr;  // a second picture; none: see derive_selected
  bool derive_selected = false;           // without a second picture: the normal one darkened
  bool colour_images = true;              // after the planar images, up to FACE_MAX_SIDE a side
  int colours = BAKE_DEFAULT_COLOURS;     // each colour image's palette: 2 to 256 entries
  ReduceOptions reduce;
};

// The picture composited over the background as a PPM picture of maximum 255, the colours of
// pixels with any opacity darkened when asked. Fully transparent pixels become the background.
PpmPicture composite_picture(const RgbaPicture& picture, const std::uint16_t background[3],
                             bool darken);

// Rescales the colour map to 255 (the note goes to the request's note stream), reduces the
// pictures, quantizes their colour images and writes the whole icon file to out. Nothing is
// written unless every picture was reduced and quantized. A selected picture of another size than
// the normal one is cut or padded with transparent pixels to the normal size in its colour image
// (one "FACE" size holds for both). Write failures are the caller's to find (ferror).
BakeResult bake_icon_file(const BakeRequest& request, PpmPicture& colormap, std::FILE* out);

// The line for a failure, ending in a newline ("" for ok).
const char* bake_result_message(const BakeResult& result);
