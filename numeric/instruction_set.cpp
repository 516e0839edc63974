#include "numeric/instruction_set.h"

#include <cstdlib>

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
bool processorHasAvx2() {
#if defined(__GNUC__) || defined(__clang__)
    // Also tells whether the operating system saves the YMM registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7) {
        return false;
    }
    __cpuid(info, 1);
    const bool osxsave = ((info[2] >> 27) & 1) != 0;
    const bool avx = ((info[2] >> 28) & 1) != 0;
    if (!osxsave || !avx || (_xgetbv(0) & 6) != 6) {
        return false;
    }
    __cpuidex(info, 7, 0);
    return ((info[1] >> 5) & 1) != 0;
#endif
}
#endif

InstructionSet probe() {
#ifdef TORMIL_X86_64
    return processorHasAvx2() ? InstructionSet::avx2 : InstructionSet::sse2;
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
    isas.push_back(InstructionSet::sse2);
    if (processorInstructionSet() == InstructionSet::avx2) {
        isas.push_back(InstructionSet::avx2);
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
    }
    return "?";
}

bool parseInstructionSet(std::string_view name, InstructionSet& isa) {
    for (const InstructionSet candidate :
         {InstructionSet::portable, InstructionSet::sse2, InstructionSet::avx2}) {
        if (name == instructionSetName(candidate)) {
            isa = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace tormil
