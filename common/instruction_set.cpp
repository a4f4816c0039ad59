/*
 * Settles what it can from the build, where sets compiled out give false, and asks the processor
 * only about avx2.
 */
#include "common/instruction_set.h"

bool instruction_set_supported(InstructionSet set) {
  switch (set) {
    case InstructionSet::portable:
      return true;
#if ORVEX_X86
    case InstructionSet::sse2:
      return true;  // part of x86-64 itself
    case InstructionSet::avx2: {
      // Asked once; later calls reuse the answer.
      static const bool avx2 = __builtin_cpu_supports("avx2");
      return avx2;
    }
#else
    case InstructionSet::sse2:
    case InstructionSet::avx2:
      return false;
#endif
  }
  return false;
}
