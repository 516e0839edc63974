#pragma once

// The function attributes that compile a kernel for one instruction set
// whatever the build's baseline, for code that is called only once the
// processor has been asked (numeric/instruction_set.h).
//
// The attribute belongs on every function such code calls or inlines: a
// lambda, or a helper without it, is compiled for the baseline, and where it
// takes or returns a vector the compiler may then pass that vector in pieces,
// or refuse to inline it and call a baseline copy with other operations. So
// kernels here are written as plain functions, each with the attribute, and
// the tests run every kernel on every instruction set.
//
// "fma" is in none of the targets but the AVX-512 one (where the compiler
// would add it anyway): nothing outside the exponential may be fused, and
// every target is built with -ffp-contract=off, so only an explicit fused
// multiply-add is one.
//
// TORMIL_AVX512_KERNELS is 1 where this build has AVX-512 kernels: on x86-64
// with GCC or Clang. On Windows the stack is aligned to 16 bytes only, and
// GCC spills 64-byte vectors with aligned moves; the assembler option that
// numeric/CMakeLists.txt gives the MinGW build turns every aligned vector
// move into an unaligned one, so the kernels run there too (a test of the
// Windows build's objects finds no aligned move left).

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define TORMIL_TARGET_AVX2 __attribute__((target("avx2")))
#define TORMIL_TARGET_AVX512 __attribute__((target("avx512f,fma")))
#define TORMIL_NOINLINE __attribute__((noinline))
#define TORMIL_AVX512_KERNELS 1
#elif defined(_M_X64)
#define TORMIL_TARGET_AVX2
#define TORMIL_TARGET_AVX512
#define TORMIL_NOINLINE __declspec(noinline)
#define TORMIL_AVX512_KERNELS 0
#else
#define TORMIL_TARGET_AVX2
#define TORMIL_TARGET_AVX512
#define TORMIL_NOINLINE
#define TORMIL_AVX512_KERNELS 0
#endif
