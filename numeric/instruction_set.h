#pragma once

#include <string_view>
#include <vector>

namespace tormil {

// The instruction sets the vector kernels (the lanes of the forward pass and
// the exponential) are built for. portable is plain C++ and runs everywhere;
// sse2 needs x86-64; avx2 and avx512 (AVX-512 F) a processor that has them
// and a system that saves their registers. Every one of them computes the
// same bits. Each one's processor has every instruction set before it.
enum class InstructionSet { portable, sse2, avx2, avx512 };

// The best instruction set that this build and this processor can run: the
// processor is asked once, and the answer kept.
InstructionSet processorInstructionSet();

// Every instruction set this build and this processor can run, the portable
// one first.
std::vector<InstructionSet> availableInstructionSets();

// The instruction set the program uses: processorInstructionSet(), lowered
// to the one that the environment variable TORMIL_ISA names (avx512, avx2,
// sse2 or portable) where that is lower; a name above what the processor has, or one
// that is not a name, leaves it as it is. The variable is for testing every
// path on one machine: no choice changes a byte of any result.
InstructionSet chosenInstructionSet();

const char* instructionSetName(InstructionSet isa);

// The instruction set a name (avx512, avx2, sse2, portable) names; false for
// any other text.
bool parseInstructionSet(std::string_view name, InstructionSet& isa);

}  // namespace tormil
