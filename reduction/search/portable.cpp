// The search compiled for every processor: plain C++, with SSE2 on x86-64 (see path_kernels.h).
#include <type_traits>

#include "reduction/search/error_row.h"
#include "reduction/search/generic/search_kernels.h"
#include "reduction/search/path_kernels.h"

#if SEARCH_X86
#include <emmintrin.h>
#endif

namespace search_portable {
// In this order: the layer, the generic search on it, then what only this path has.
// clang-format off
#include "reduction/search/portable/layer.inc"
#include "reduction/search/generic/path.inc"
// clang-format on
// This path has no row of its own for small maps.
constexpr decltype(RowKernels::dither) SMALL_DITHER = dither_row<true>;
#include "reduction/search/generic/entry_points.inc"
}  // namespace search_portable

const PathKernels& portable_kernels() { return search_portable::KERNELS; }

RowKernels linear_row_kernels() {
  return {search_portable::plain_linear, search_portable::dither_linear};
}
