#pragma once
// CIE L*a*b* colours (D65 white) of 8-bit sRGB values, where the Euclidean distance (ΔE76) is
// the perceptual difference that the colour-image quantizer minimises and its benchmark measures.

#include <array>
#include <cstdint>

struct LabColour {
  float l = 0;
  float a = 0;
  float b = 0;
};

LabColour lab_from_srgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The sRGB value of a Lab colour on the 0 to 255 scale, each channel clamped; unrounded, so that
// the 8-bit values on either side can be tried.
std::array<float, 3> srgb_unrounded_from_lab(const LabColour& colour);

inline float lab_distance_squared(const LabColour& x, const LabColour& y) {
  const float dl = x.l - y.l;
  const float da = x.a - y.a;
  const float db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

// ΔE76 between two 8-bit sRGB colours.
double delta_e76(const std::uint8_t x[3], const std::uint8_t y[3]);
