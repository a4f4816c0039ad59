// The search compiled for AVX2 (see path_kernels.h).
#include <immintrin.h>

#include <type_traits>

#include "reduction/search/error_row.h"
#include "reduction/search/generic/search_kernels.h"
#include "reduction/search/path_kernels.h"

SEARCH_REGION_AVX2_BEGIN
namespace search_avx2 {
// In this order: the layer, the generic search on it, then what only this path has.
// clang-format off
#include "reduction/search/avx2/layer.inc"
#include "reduction/search/generic/path.inc"
#include "reduction/search/avx2/small_dithered_row.inc"
// clang-format on
constexpr decltype(RowKernels::dither) SMALL_DITHER = dither_small<>;
#include "reduction/search/generic/entry_points.inc"
}  // namespace search_avx2
SEARCH_REGION_END

const PathKernels& avx2_kernels() { return search_avx2::KERNELS; }
