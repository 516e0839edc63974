#pragma once

namespace tormil {

// The processor instruction set that the portable kernels are compiled to,
// on processors for which the program has no kernels of its own: there the
// portable kernels are all there is, and the compiler's vector code of them
// (two lanes of Advanced SIMD on AArch64) is what runs. Each lane still does
// one rounded operation per operation written, none fused, so the bits are
// those of every other build. Null on x86-64, whose kernels InstructionSet
// names, and on processors the build does not know.
inline const char* compiledInstructionSet() {
#if defined(__aarch64__) || defined(_M_ARM64)
    return "A64 (AArch64) with Advanced SIMD";
#else
    return nullptr;
#endif
}

}  // namespace tormil
