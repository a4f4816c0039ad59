// The search compiled for AVX-512 (see path_kernels.h).
#include <type_traits>

#include "error_row.h"
#include "generic/search_kernels.h"
#include "path_kernels.h"

SEARCH_REGION_AVX512_BEGIN
namespace search_avx512 {
constexpr SearchPath PATH = SearchPath::avx512;
#include "generic/path.inc"
}  // namespace search_avx512
SEARCH_REGION_END

const PathKernels& avx512_kernels() { return search_avx512::KERNELS; }
