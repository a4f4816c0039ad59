#include <cmath>
#include <cstdint>
#include <cstring>

#include "palette/lab_colour.h"

namespace {

// sRGB white of D65 in XYZ.
constexpr double WHITE_X = 0.95047;
constexpr double WHITE_Y = 1.0;
constexpr double WHITE_Z = 1.08883;
constexpr double EPSILON = 216.0 / 24389.0;
constexpr double KAPPA = 24389.0 / 27.0;

double linear_from_srgb(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double srgb_from_linear(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The linear value of each 8-bit sample, computed once.
struct LinearTable {
  float value[256];
  LinearTable() {
    for (int i = 0; i < 256; ++i) value[i] = static_cast<float>(linear_from_srgb(i / 255.0));
  }
};

double lab_f(double t) { return t > EPSILON ? std::cbrt(t) : (KAPPA * t + 16.0) / 116.0; }

// The cube root of t, EPSILON < t < 2, within 8e-15: a first guess from the exponent's bits (at
// most 3.2% off) and two of Halley's steps, each of which cubes the error. The library's cbrt
// takes several times as long.
double near_cbrt(double t) {
  std::uint64_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  bits = bits / 3 + 0x2A9F7893782DA1CEull;
  double y;
  std::memcpy(&y, &bits, sizeof y);
  for (int step = 0; step < 2; ++step) {
    const double cube = y * y * y;
    y *= (cube + 2 * t) / (2 * cube + t);
  }
  return y;
}

double near_lab_f(double t) { return t > EPSILON ? near_cbrt(t) : (KAPPA * t + 16.0) / 116.0; }

// Whether v, computed from near_cbrt's roots, certainly rounds to the same float as it would
// from the library's: near_cbrt moves it by less than 1e-11, and rounding never goes backwards,
// so a value whose whole neighbourhood of 1e-9 rounds alike is safe.
bool rounds_surely(double v) {
  return static_cast<float>(v - 1e-9) == static_cast<float>(v + 1e-9);
}

double lab_f_inverse(double f) {
  const double cube = f * f * f;
  return cube > EPSILON ? cube : (116.0 * f - 16.0) / KAPPA;
}

}  // namespace

LabColour lab_from_srgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  static const LinearTable table;
  const double r = table.value[red];
  const double g = table.value[green];
  const double b = table.value[blue];
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / WHITE_X;
  const double y = (0.2126729 * r + 0.7151522 * g + 0.0721750 * b) / WHITE_Y;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / WHITE_Z;
  // The quick roots give the library's floats except in rare cases, which take the library's.
  const double nx = near_lab_f(x), ny = near_lab_f(y), nz = near_lab_f(z);
  const double quick[3] = {116.0 * ny - 16.0, 500.0 * (nx - ny), 200.0 * (ny - nz)};
  if (rounds_surely(quick[0]) && rounds_surely(quick[1]) && rounds_surely(quick[2])) {
    return {static_cast<float>(quick[0]), static_cast<float>(quick[1]),
            static_cast<float>(quick[2])};
  }
  const double fx = lab_f(x);
  const double fy = lab_f(y);
  const double fz = lab_f(z);
  return {static_cast<float>(116.0 * fy - 16.0), static_cast<float>(500.0 * (fx - fy)),
          static_cast<float>(200.0 * (fy - fz))};
}

std::array<float, 3> srgb_unrounded_from_lab(const LabColour& colour) {
  const double fy = (colour.l + 16.0) / 116.0;
  const double fx = fy + colour.a / 500.0;
  const double fz = fy - colour.b / 200.0;
  const double x = lab_f_inverse(fx) * WHITE_X;
  const double y = lab_f_inverse(fy) * WHITE_Y;
  const double z = lab_f_inverse(fz) * WHITE_Z;
  const double linear[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
                            -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
  std::array<float, 3> out{};
  for (int c = 0; c < 3; ++c) {
    const double v = linear[c] <= 0 ? 0 : linear[c] >= 1 ? 1 : linear[c];
    out[c] = static_cast<float>(srgb_from_linear(v) * 255.0);
  }
  return out;
}

double delta_e76(const std::uint8_t x[3], const std::uint8_t y[3]) {
  return std::sqrt(static_cast<double>(
      lab_distance_squared(lab_from_srgb(x[0], x[1], x[2]), lab_from_srgb(y[0], y[1], y[2]))));
}
