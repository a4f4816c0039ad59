#pragma once
// Reduces a picture to a colour image with a palette of its own of at most N colours. A picture
// with N colours or fewer keeps them all, exactly; otherwise the palette comes from a split of the
// colours by variance in CIE Lab, refined by weighted k-means, and each pixel takes its nearest
// palette colour in Lab (no error diffusion). The same picture always gives the same image.

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/icon/colour_image_writer.h"

// The most pixels one request may hold (a pixel's number is kept beside its colour in 32 bits);
// colour images hold at most FACE_MAX_SIDE squared.
inline constexpr std::size_t QUANTIZE_MAX_PIXELS = std::size_t{1} << 26;

struct QuantizeRequest {
  std::span<const std::uint8_t> rgb;          // red, green, blue per pixel
  std::span<const std::uint8_t> transparent;  // per pixel, non-zero: fully transparent; or empty
  int max_colours = 256;                      // 1 to 256, the transparent entry included
  std::uint8_t background[3] = {0, 0, 0};     // the transparent entry's colour
};

enum class QuantizeStatus {
  ok,
  bad_request,  // sizes that disagree, too many pixels, or a colour count out of range
  no_memory,
};

// Fully transparent pixels take one entry of the background's colour, marked transparent; it is
// shared with an opaque colour equal to the background only when that keeps the picture exact.
QuantizeStatus quantize_colour_image(const QuantizeRequest& request, ColourImage& out);

// The request's picture quantized from the model, an image of another look of the same picture
// (the picture darkened, say): where it needs clustering, the model's palette entries seed the
// clusters in place of the split, and two rounds of k-means refine them. Where the two disagree
// on which pixels are transparent, or the model's transparent entry also holds opaque pixels,
// the request is quantized on its own. Exact wherever quantize_colour_image is.
QuantizeStatus quantize_like(const QuantizeRequest& request, const ColourImage& model,
                             ColourImage& out);
