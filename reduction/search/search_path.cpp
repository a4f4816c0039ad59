#include "common/instruction_set.h"
#include "reduction/search/nearest_colour.h"
#include "reduction/search/path_kernels.h"
#include "reduction/search/search_path.h"

bool search_path_supported(SearchPath path) {
  switch (path) {
    case SearchPath::portable:
      return true;
    case SearchPath::avx2:
      return SEARCH_X86 && instruction_set_supported(InstructionSet::avx2);
  }
  return false;
}

// There is no AVX-512 path: measured on the benchmark pictures, 16 lanes in one vector gained
// nothing over AVX2 on any map, with or without dithering (a dithered pixel waits on a chain of
// 128-bit steps, and a cell holds 8 candidates).
SearchPath search_path_best() {
  static const SearchPath best =
      search_path_supported(SearchPath::avx2) ? SearchPath::avx2 : SearchPath::portable;
  return best;
}

const char* search_path_name(SearchPath path) {
  switch (path) {
    case SearchPath::portable:
      return "portable";
    case SearchPath::avx2:
      return "avx2";
  }
  return "?";
}

const PathKernels& path_kernels(SearchPath path) {
  switch (path) {
    case SearchPath::avx2:
#if SEARCH_X86
      return avx2_kernels();
#else
      break;
#endif
    case SearchPath::portable:
      break;
  }
  return portable_kernels();
}

RowKernels row_kernels(const NearestColourFinder* finder) {
  if (finder == nullptr) return linear_row_kernels();
  const PathKernels& kernels = path_kernels(finder->path());
  RowKernels rows = finder->grey_nearest() != nullptr ? kernels.grey
                    : finder->narrow()                ? kernels.narrow
                                                      : kernels.wide;
  // A map of greys answers grey pixels from its table, faster still.
  if (finder->small_palette() != nullptr && finder->grey_nearest() == nullptr) {
    rows.dither = kernels.dither_small;
  }
  return rows;
}
