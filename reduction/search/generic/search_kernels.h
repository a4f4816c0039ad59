#pragma once
// The per-pixel search of NearestColourFinder in each instruction set. Everything here is inline,
// so that a pixel loop compiled for a path (see path_kernels.h) takes the search in whole.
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

#if SEARCH_X86
#include <immintrin.h>
#endif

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

inline int blocks_narrow_portable(const CandidateBlock* first, int count, int r, int g, int b) {
  std::int32_t best = INT32_MAX;
  for (int k = 0; k < count; ++k) {
    const CandidateBlock* c = block_at(first, k);
    for (int l = 0; l < CandidateBlock::LANES; ++l) {
      const std::int32_t dr = r - c->red[l], dg = g - c->green[l], db = b - c->blue[l];
      best = std::min(best, (dr * dr + dg * dg + db * db) << 8 | c->index[l]);
    }
  }
  return best & 0xFF;
}

#if SEARCH_X86
// Squares of differences up to 1672 in magnitude: the absolute value has a zero upper half, so
// the pairwise multiply-add gives the square.
SEARCH_TARGET_AVX2 inline __m256i square_avx2(__m256i d) {
  d = _mm256_abs_epi32(d);
  return _mm256_madd_epi16(d, d);
}

SEARCH_TARGET_AVX2 inline int min_lane_avx2(__m256i keys) {
  __m128i m = _mm_min_epi32(_mm256_castsi256_si128(keys), _mm256_extracti128_si256(keys, 1));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1));
  return _mm_cvtsi128_si32(m);
}

SEARCH_TARGET_AVX2 inline __m256i block_keys_avx2(const CandidateBlock* c, __m256i r, __m256i g,
                                                  __m256i b) {
  const __m256i red =
      _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(c->red)));
  const __m256i green =
      _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(c->green)));
  const __m256i blue =
      _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(c->blue)));
  const __m256i index =
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c->index)));
  const __m256i d = _mm256_add_epi32(_mm256_add_epi32(square_avx2(_mm256_sub_epi32(r, red)),
                                                      square_avx2(_mm256_sub_epi32(g, green))),
                                     square_avx2(_mm256_sub_epi32(b, blue)));
  return _mm256_or_si256(_mm256_slli_epi32(d, 8), index);
}

SEARCH_TARGET_AVX2 inline int blocks_narrow_avx2(const CandidateBlock* first, int count, int r,
                                                 int g, int b) {
  const __m256i vr = _mm256_set1_epi32(r), vg = _mm256_set1_epi32(g), vb = _mm256_set1_epi32(b);
  __m256i best = block_keys_avx2(first, vr, vg, vb);
  for (int k = 1; k < count; ++k) {
    best = _mm256_min_epi32(best, block_keys_avx2(first->more + (k - 1), vr, vg, vb));
  }
  return min_lane_avx2(best) & 0xFF;
}

SEARCH_TARGET_AVX2 inline __m256i lanes_avx2(const std::int32_t* v) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}

SEARCH_TARGET_AVX2 inline __m256i small_keys_avx2(const NearestColourFinder::SmallPalette& p,
                                                  int half, __m256i r, __m256i g, __m256i b) {
  const int at = 8 * half;
  const __m256i d =
      _mm256_add_epi32(_mm256_add_epi32(square_avx2(_mm256_sub_epi32(r, lanes_avx2(p.red + at))),
                                        square_avx2(_mm256_sub_epi32(g, lanes_avx2(p.green + at)))),
                       square_avx2(_mm256_sub_epi32(b, lanes_avx2(p.blue + at))));
  return _mm256_or_si256(_mm256_slli_epi32(d, 8), lanes_avx2(p.index + at));
}

SEARCH_TARGET_AVX2 inline int small_avx2(const NearestColourFinder::SmallPalette& p, int r, int g,
                                         int b) {
  const __m256i vr = _mm256_set1_epi32(r), vg = _mm256_set1_epi32(g), vb = _mm256_set1_epi32(b);
  return min_lane_avx2(_mm256_min_epi32(small_keys_avx2(p, 0, vr, vg, vb),
                                        small_keys_avx2(p, 1, vr, vg, vb))) &
         0xFF;
}

#endif  // SEARCH_X86

}  // namespace search_kernels
