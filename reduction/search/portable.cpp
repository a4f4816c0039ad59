// The search compiled for every x86-64 processor (see path_kernels.h).
#include <type_traits>

#include "reduction/search/error_row.h"
#include "reduction/search/generic/search_kernels.h"
#include "reduction/search/path_kernels.h"

namespace search_portable {
constexpr SearchPath PATH = SearchPath::portable;
#include "reduction/search/generic/path.inc"
}  // namespace search_portable

const PathKernels& portable_kernels() { return search_portable::KERNELS; }

RowKernels linear_row_kernels() {
  return {search_portable::plain_linear, search_portable::dither_linear};
}
