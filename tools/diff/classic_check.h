// The classic check: Disasm against Zydis. At every instruction boundary of Zydis's sweep, for
// every instruction the engine covers (legacy encoding; base, x87, MMX, SSE to SSSE3, system), the
// lengths must agree and, for relative branches, the targets. Each disagreement is put in a class:
// a behaviour the engine has on purpose, or a fault. Instructions outside the engine's coverage are
// counted by ISA extension.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/corpus/corpus.h"

namespace vudu::diff {

// Checks every section of the corpus and prints the tally by class, up to exampleLimit examples of
// each class, the faults by mnemonic and their number, which it returns.
uint64_t RunClassicCheck(const bench::Corpus& corpus, size_t exampleLimit);

}  // namespace vudu::diff
