#pragma once
// How one source of the search is compiled for each instruction set.
//
// The search and the pixel loops around it are written once, in generic/: plain C++ with no
// vector instructions and no test of the path, written against a small layer that each path
// gives (its folder's layer.inc: the eight-pixel compare of flat runs, the check and clearing of
// eight error entries, the vector the next row's entries are collected in, the narrow search of a
// cell's candidates, the first test of which entries a box keeps, and the one-step search of small
// maps where the path has one). The text is included into a namespace of the path's own, with no
// include guards: the layer first, then generic/path.inc, then what only that path has (avx2/: the
// all-vector dithered row of small maps), then generic/entry_points.inc. Each instruction set has
// one small file here (portable.cpp, avx2.cpp) doing so inside a region whose every function is
// compiled for that set (SEARCH_REGION_*), so that the search is inlined whole into its path's
// loops and no instruction of a wider set reaches a narrower path. Each file hands out its entry
// points as one PathKernels. Which path runs is chosen in one place, search_path.cpp, from the one
// run-time check of the processor (common/instruction_set.h), and otherwise by speed alone, since
// every path gives the same answers.

#include <cstdint>

#include "common/instruction_set.h"
#include "reduction/search/search_path.h"

// Whether the x86 vector paths are built (common/instruction_set.h): without them the portable
// path is plain C++ and the only one.
#define SEARCH_X86 ORVEX_X86

class NearestColourFinder;
struct SearchPalette;

#define SEARCH_TARGET_AVX2 __attribute__((target("avx2")))

// Regions whose every function (templates and lambdas included) is compiled for one path; the
// pixel loops of a path live in one, so that nothing on the way to a kernel stops its inlining.
// clang-format off
#if defined(__clang__)
#define SEARCH_REGION_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define SEARCH_REGION_END _Pragma("clang attribute pop")
#else
#define SEARCH_REGION_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define SEARCH_REGION_END _Pragma("GCC pop_options")
#endif
// clang-format on

// One row without and one with dithering, for one search. The finder is null for the linear
// reference.
struct RowKernels {
  void (*plain)(const std::uint16_t* in, int width, std::uint16_t max, const SearchPalette& palette,
                NearestColourFinder* finder, std::uint8_t* row);
  void (*dither)(int step, const std::uint16_t* in, int width, std::int32_t max,
                 const SearchPalette& palette, NearestColourFinder* finder, std::uint8_t* row,
                 const std::int32_t* current, std::int32_t* next);
};

// A path's entry points. Narrow keys (maximum value up to NearestColourFinder::NARROW_MAX) fit
// 32 bits; a map of greys only is never wide. Dithered rows of a map that the one-step search takes
// (NearestColourFinder::small_palette) and that is not all greys have a loop of their own.
struct PathKernels {
  RowKernels narrow, wide, grey;
  decltype(RowKernels::dither) dither_small;
  int (*find_narrow)(NearestColourFinder& finder, int r, int g, int b);
  int (*find_wide)(NearestColourFinder& finder, int r, int g, int b);
  // The first test of which entries a box keeps (NearestColourFinder::keep_for_box).
  std::int32_t (*box_distances)(const int lo[3], const int hi[3],
                                const std::int32_t* const channel[3], int shift,
                                const std::uint8_t* entries, int count, std::int32_t* min_d);
};

const PathKernels& portable_kernels();
#if SEARCH_X86
const PathKernels& avx2_kernels();
#endif
// The reference: every candidate for every pixel (portable).
RowKernels linear_row_kernels();

// The entry points of a path (one the processor supports).
const PathKernels& path_kernels(SearchPath path);
// The rows for the finder's path and map; the linear reference when the finder is null.
RowKernels row_kernels(const NearestColourFinder* finder);
