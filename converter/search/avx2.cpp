// The search compiled for AVX2 (see path_kernels.h).
#include <type_traits>

#include "converter/search/error_row.h"
#include "converter/search/generic/search_kernels.h"
#include "converter/search/path_kernels.h"

SEARCH_REGION_AVX2_BEGIN
namespace search_avx2 {
constexpr SearchPath PATH = SearchPath::avx2;
#include "converter/search/generic/path.inc"
}  // namespace search_avx2
SEARCH_REGION_END

const PathKernels& avx2_kernels() { return search_avx2::KERNELS; }
