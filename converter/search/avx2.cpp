// The search compiled for AVX2 (see path_kernels.h).
#include <type_traits>

#include "error_row.h"
#include "generic/search_kernels.h"
#include "path_kernels.h"

SEARCH_REGION_AVX2_BEGIN
namespace search_avx2 {
constexpr SearchPath PATH = SearchPath::avx2;
#include "generic/path.inc"
}  // namespace search_avx2
SEARCH_REGION_END

const PathKernels& avx2_kernels() { return search_avx2::KERNELS; }
