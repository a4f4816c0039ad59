// The search compiled for AVX2 (see path_kernels.h).
#include <type_traits>

#include "reduction/search/error_row.h"
#include "reduction/search/generic/search_kernels.h"
#include "reduction/search/path_kernels.h"

SEARCH_REGION_AVX2_BEGIN
namespace search_avx2 {
constexpr SearchPath PATH = SearchPath::avx2;
#include "reduction/search/generic/path.inc"
}  // namespace search_avx2
SEARCH_REGION_END

const PathKernels& avx2_kernels() { return search_avx2::KERNELS; }
