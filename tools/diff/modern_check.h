// The modern check: DisasmModern against Zydis on every instruction of Zydis's sweep, whatever its
// extension: lengths, relative-branch targets, branch kinds, and the texts after the spelling rules
// of modern_text_normaliser.h (docs/modern-differential.md). Also one instruction read both ways,
// for a developer's look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/corpus/corpus.h"

namespace vudu::diff {

// Checks every section of the corpus and prints the agreement figures and the disagreements grouped
// by Zydis mnemonic: up to exampleLimit examples of each group, and the top largest groups of each
// kind (all of them when top is 0).
void RunModernCheck(const bench::Corpus& corpus, size_t exampleLimit, size_t top);

// One instruction with Zydis, the modern decoder and the classic one, and the verdict.
void DecodeOne(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t address);

}  // namespace vudu::diff
