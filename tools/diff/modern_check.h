// The modern check: DisasmModern against Zydis, and beside it objdump's libopcodes and LLVM MC where
// the build has them (peer_oracles.h), on every instruction of Zydis's sweep whatever its extension,
// or on generated VEX, EVEX and XOP encodings: lengths, and the texts after the spelling rules of
// peer_text_normaliser.h and modern_text_normaliser.h (docs/modern-differential.md); against Zydis
// also relative-branch targets and branch kinds. Also one instruction read every way, for a
// developer's look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/corpus/corpus.h"

namespace vudu::diff {

struct ModernCheckOptions {
    size_t ExampleLimit = 3;  // examples shown of each group
    size_t Top = 40;          // the largest groups shown of each kind, all of them when 0
    bool Peers = true;        // objdump and LLVM beside Zydis, where built in
};

// Checks every section of the corpus and prints the agreement figures and the disagreements grouped
// by the oracle's mnemonic.
void RunModernCheck(const bench::Corpus& corpus, const ModernCheckOptions& options);

// Checks samples generated encodings of each VEX, EVEX and XOP map, pp, opcode, W and L
// (generated_encodings.h) in each mode, each as an instruction at the start of its own block.
void RunGeneratedCheck(unsigned samples, const ModernCheckOptions& options);

// One instruction with every oracle, the modern decoder and the classic one, and the verdicts.
void DecodeOne(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t address);

}  // namespace vudu::diff
