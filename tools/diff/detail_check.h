// The detail check: the instruction detail of both instruction sets (DisasmDetail, whose length is
// the classic decoder's, and DisasmModernDetail) against Zydis's full decode and Capstone's detail,
// at every boundary of Zydis's sweep where the lengths agree. Three figures per peer, mode and
// instruction set: the explicit operands, the registers read and written, and the flags, after the
// normalisation of detail_normalisation.h (docs/detail-differential.md). Also one instruction
// read all ways, for a developer's look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/corpus/corpus.h"

namespace vudu::diff {

// Checks every section of the corpus and prints the figures and the classes of disagreement by
// peer and figure: the top largest (all when top is 0), each with up to exampleLimit examples.
// Returns 0.
int RunDetailCheck(const bench::Corpus& corpus, size_t exampleLimit, size_t top);

// One instruction: our detail of both sets, Zydis's and Capstone's, as read and as compared.
void DescribeDetail(const std::vector<uint8_t>& bytes, uint32_t mode, uint64_t address);

}  // namespace vudu::diff
