/*
 * Builds PPM pictures in memory as strings; samples are neither clamped to max nor counted against
 * width times height.
 */
#include "tests/support/ppm_writer.h"

std::string ppm_p6(int width, int height, int max, const std::vector<int>& samples) {
  std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                  std::to_string(max) + "\n";
  for (int v : samples) {
    // High byte first: 300 (0x12C) becomes 0x01, then 0x2C.
    if (max > 255) s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
  }
  return s;
}

std::string ppm_p3(int width, int height, int max, const std::vector<int>& samples) {
  std::string s =
      "P3 " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(max);
  for (int v : samples) s += " " + std::to_string(v);
  return s;
}
