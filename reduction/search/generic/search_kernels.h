#pragma once
// The per-pixel search of NearestColourFinder that every path shares, in plain C++ (each path's
// own narrow search is in its layer, see path_kernels.h). Everything here is inline, so that a
// pixel loop compiled for a path takes the search in whole.
//
// A key is distance << 8 | index: the smallest key is the nearest entry with the lowest index
// among equals, so candidates may be visited in any order. Narrow keys (maximum value up to
// NearestColourFinder::NARROW_MAX) fit 32 bits and suit the SIMD lanes; wider samples take 64-bit
// keys and the portable loop.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "reduction/search/nearest_colour.h"
#include "reduction/search/path_kernels.h"

namespace search_kernels {

inline const CandidateBlock* block_at(const CandidateBlock* first, int k) {
  return k == 0 ? first : first->more + (k - 1);
}

// Shifted in 64 bits: the difference of two samples up to 65535 fits 32 bits, its square does
// only after the shift.
inline std::int64_t wide_key(int r, int g, int b, int red, int green, int blue, int index, int s) {
  const std::int64_t dr = (r - red) >> s, dg = (g - green) >> s, db = (b - blue) >> s;
  return (dr * dr + dg * dg + db * db) << 8 | index;
}

inline int blocks_wide(const CandidateBlock* first, int count, int r, int g, int b, int s) {
  std::int64_t best = INT64_MAX;
  for (int k = 0; k < count; ++k) {
    const CandidateBlock* c = block_at(first, k);
    for (int l = 0; l < CandidateBlock::LANES; ++l) {
      best = std::min(best, wide_key(r, g, b, c->red[l], c->green[l], c->blue[l], c->index[l], s));
    }
  }
  return static_cast<int>(best & 0xFF);
}

// The smallest and largest distance from entry i to a box: per axis the square of the shifted
// difference v - p over v in [lo, hi], which grows with v, so its extremes sit at the ends unless
// it crosses zero. The shift keeps three squares within 31 bits.
inline void box_distance(const int lo[3], const int hi[3], const std::int32_t* const channel[3],
                         int shift, std::size_t i, std::int32_t& near, std::int32_t& far) {
  near = 0;
  far = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const std::int32_t a = (lo[axis] - channel[axis][i]) >> shift;
    const std::int32_t b = (hi[axis] - channel[axis][i]) >> shift;
    const std::int32_t aa = a * a, bb = b * b;
    near += a > 0 ? aa : b < 0 ? bb : 0;
    far += std::max(aa, bb);
  }
}

}  // namespace search_kernels
