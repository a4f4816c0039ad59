#pragma once
// From RGBA pictures to an icon file, through the converter's reduction and writer: every pixel
// is composited over colour-map entry 0 (the desktop background) and reduced to the nearest
// palette colour; fully transparent pixels take index 0 exactly.

#include <cstdint>
#include <cstdio>

#include "colour_reduction.h"
#include "icons/icon_format.h"
#include "picture_loader.h"
#include "ppm_picture.h"

// What the darkened selected look keeps of each colour sample, in 256ths.
inline constexpr int ICONFROM_DARKEN_KEEP = 154;

enum class BakeStatus {
  ok,
  colour_map_unscalable,  // see ReduceStatus
  reduce_failed,          // see BakeResult::reduce
};

struct BakeResult {
  BakeStatus status = BakeStatus::ok;
  ReduceResult reduce;
};

struct BakeRequest {
  IconType type = ICON_PROJECT;
  bool dither = false;
  const RgbaPicture* normal = nullptr;
  const RgbaPicture* selected = nullptr;  // a second picture; none: see derive_selected
  bool derive_selected = false;           // without a second picture: the normal one darkened
  ReduceOptions reduce;
};

// The picture composited over the background as a PPM picture of maximum 255, the colours of
// pixels with any opacity darkened when asked. Fully transparent pixels become the background.
PpmPicture composite_picture(const RgbaPicture& picture, const std::uint16_t background[3],
                             bool darken);

// Rescales the colour map to 255 (the note goes to the request's note stream), reduces the
// pictures and writes the whole icon file to out. Nothing is written unless every picture was
// reduced. Write failures are the caller's to find (ferror).
BakeResult bake_icon_file(const BakeRequest& request, PpmPicture& colormap, std::FILE* out);

// The line for a failure, ending in a newline ("" for ok).
const char* bake_result_message(const BakeResult& result);
