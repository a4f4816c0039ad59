#include "nearest_colour.h"
#include "path_kernels.h"
#include "search_path.h"

bool search_path_supported(SearchPath path) {
  switch (path) {
    case SearchPath::portable:
      return true;
    case SearchPath::avx2:
      return __builtin_cpu_supports("avx2");
    case SearchPath::avx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  }
  return false;
}

// AVX2 before AVX-512: measured on the benchmark pictures, the wider lanes gained nothing and
// the 512-bit instructions slowed the whole loop down (the processor lowers its clock for them).
SearchPath search_path_best() {
  static const SearchPath best = search_path_supported(SearchPath::avx2)     ? SearchPath::avx2
                                 : search_path_supported(SearchPath::avx512) ? SearchPath::avx512
                                                                             : SearchPath::portable;
  return best;
}

const char* search_path_name(SearchPath path) {
  switch (path) {
    case SearchPath::portable:
      return "portable";
    case SearchPath::avx2:
      return "avx2";
    case SearchPath::avx512:
      return "avx512";
  }
  return "?";
}

const PathKernels& path_kernels(SearchPath path) {
  switch (path) {
    case SearchPath::avx512:
      return avx512_kernels();
    case SearchPath::avx2:
      return avx2_kernels();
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
