#pragma once
// Icon files for the benchmarks, written once into a temporary directory.

#include <string>

// A one-image icon of width x height pixels and the given depth (planes filled with a pattern).
std::string write_planar_icon(const std::string& path, int width, int height, int depth);
// An icon whose 256x256 colour image comes from a container; raw or run-length coded pixels.
std::string write_colour_icon(const std::string& path, bool run_length);
