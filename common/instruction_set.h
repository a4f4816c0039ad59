#pragma once
// The vector instructions every kernel of the tree may be built for, and the one place that asks
// the processor which of them it runs. The x86 sets are built only where the build has them (its
// ORVEX_X86_SIMD, on for x86-64); elsewhere, and with it off, every kernel is plain C++.

#if defined(ORVEX_X86_SIMD) && ORVEX_X86_SIMD
#define ORVEX_X86 1
#else
#define ORVEX_X86 0
#endif

enum class InstructionSet { portable, sse2, avx2 };

// Whether this build has the set and this processor (with its operating system) runs it.
bool instruction_set_supported(InstructionSet set);
