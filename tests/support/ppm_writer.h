#pragma once
// PPM pictures and colour maps built by the tests, so that the bytes that matter are visible in
// the test. Samples are red, green and blue for each pixel, row by row.

#include <string>
#include <vector>

// A raw (P6) picture: header "P6\n<w> <h>\n<max>\n", then one byte per sample (two, big-endian,
// when max > 255).
std::string ppm_p6(int width, int height, int max, const std::vector<int>& samples);

// A plain (P3) picture on one line; no white space after the last sample.
std::string ppm_p3(int width, int height, int max, const std::vector<int>& samples);
