/*
 * Works out which vector kernels may run here and lets an environment variable lower that answer.
 * The probe result is stored by processorInstructionSet; fromEnvironment compares it with the
 * parsed name, and chosenInstructionSet stores the outcome. Each is a function-local static,
 * initialised once even when several threads make the first call, so a later change of the
 * variable has no effect. The comparisons with < and <= rest on the enumerators standing in
 * ascending order.
 */
#include "numeric/instruction_set.h"

#include <cstdlib>

#include "numeric/simd_target.h"

#if defined(__x86_64__) || defined(_M_X64)
#define TORMIL_X86_64 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#endif
#endif

namespace tormil {
namespace {

#ifdef TORMIL_X86_64
// The best of sse2, avx2 and avx512 that the processor has and the operating
// system saves the registers of.
InstructionSet probeX86() {
#if defined(__GNUC__) || defined(__clang__)
    // The answers also tell whether the operating system saves the YMM and
    // ZMM registers (and the AVX-512 mask registers).
    __builtin_cpu_init();
    // AVX2 is tested first so that an answer of avx512 implies AVX2 as well, as the order of the
    // enumeration promises.
    if (__builtin_cpu_supports("avx2") == 0) {
        return InstructionSet::sse2;
    }
#if TORMIL_AVX512_KERNELS
    if (__builtin_cpu_supports("avx512f") != 0) {
        return InstructionSet::avx512;
    }
#endif
    return InstructionSet::avx2;
#else
    int info[4];
    __cpuid(info, 0);
    // Leaf 0 gives the highest basic leaf in EAX; below 7 the leaf 7 query further down would not
    // return feature bits.
    if (info[0] < 7) {
        return InstructionSet::sse2;
    }
    __cpuid(info, 1);
    const bool osxsave = ((info[2] >> 27) & 1) != 0;
    const bool avx = ((info[2] >> 28) & 1) != 0;
    // This return must precede _xgetbv, which raises an invalid-opcode fault where the system has
    // not enabled XSAVE.
    if (!osxsave || !avx) {
        return InstructionSet::sse2;
    }
    const unsigned long long saved = _xgetbv(0);
    __cpuidex(info, 7, 0);
    // XCR0 bits 1 and 2 (mask 6) are the XMM and YMM states, and both must be set; leaf 7 EBX bit
    // 5 is AVX2.
    if ((saved & 6) != 6 || ((info[1] >> 5) & 1) == 0) {
        return InstructionSet::sse2;
    }
    // AVX-512 F (leaf 7, EBX bit 16) with the opmask, upper ZMM and high ZMM
    // states saved (XCR0 bits 5 to 7).
    if (TORMIL_AVX512_KERNELS && ((info[1] >> 16) & 1) != 0 && (saved & 0xe6) == 0xe6) {
        return InstructionSet::avx512;
    }
    return InstructionSet::avx2;
#endif
}
#endif

InstructionSet probe() {
#ifdef TORMIL_X86_64
    return probeX86();
#else
    return InstructionSet::portable;
#endif
}

InstructionSet fromEnvironment() {
    const InstructionSet best = processorInstructionSet();
    const char* forced = std::getenv("TORMIL_ISA");
    InstructionSet named = best;
    if (forced != nullptr && parseInstructionSet(forced, named) && named < best) {
        return named;
    }
    return best;
}

}  // namespace

InstructionSet processorInstructionSet() {
    static const InstructionSet best = probe();
    return best;
}

InstructionSet chosenInstructionSet() {
    static const InstructionSet chosen = fromEnvironment();
    return chosen;
}

std::vector<InstructionSet> availableInstructionSets() {
    std::vector<InstructionSet> isas{InstructionSet::portable};
#ifdef TORMIL_X86_64
    for (const InstructionSet isa : {InstructionSet::sse2, InstructionSet::avx2,
                                     InstructionSet::avx512}) {
        // Without AVX-512 kernels in the build probeX86 never answers avx512, so this comparison
        // drops it with no #if of its own.
        if (isa <= processorInstructionSet()) {
            isas.push_back(isa);
        }
    }
#endif
    return isas;
}

const char* instructionSetName(InstructionSet isa) {
    switch (isa) {
        case InstructionSet::portable:
            return "portable";
        case InstructionSet::sse2:
            return "sse2";
        case InstructionSet::avx2:
            return "avx2";
        case InstructionSet::avx512:
            return "avx512";
    }
    return "?";
}

bool parseInstructionSet(std::string_view name, InstructionSet& isa) {
    for (const InstructionSet candidate :
         {InstructionSet::portable, InstructionSet::sse2, InstructionSet::avx2,
          InstructionSet::avx512}) {
        // The match is exact and case-sensitive, and isa is left untouched when no name fits.
        if (name == instructionSetName(candidate)) {
            isa = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace tormil
