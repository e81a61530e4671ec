// The classes of disagreement of the detail check that have been looked up in the manuals (Intel
// SDM, AMD APM): for each, which peer and figure, the mnemonics, the differences as the check words
// them, and the verdict. docs/detail-differential.md explains each with an example. A disagreement
// that falls in no class here is unexplained: a fault of ours until a look at the manual says
// otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace vudu::diff {

enum class Verdict {
    Ours,        // the manual says what our detail says; the peer leaves it out or has it wrong
    Convention,  // the manual does not decide: the sources describe the same thing differently
};

struct KnownClass {
    const char* Peers;      // "Zydis", "Capstone" or "both"
    const char* Figure;     // "operands", "registers", "flags" or "*"
    const char* Mnemonics;  // our mnemonics, separated by blanks ('+' for a blank: call+far); "*": any
    // Patterns of the difference, separated by '|': '*' matches any text, '?' one character. After
    // "each:", each flag's part of a difference of the flags must match one of them.
    const char* Differences;
    Verdict Decision;
    const char* Reason;  // the manual's verdict, in a line
};

// The class a disagreement falls in, or null: peer "Zydis" or "Capstone", figure "operands",
// "registers" or "flags", our mnemonic, the difference as the check words it, and the mode (64, or
// anything else for 32-bit code: a class whose mnemonics start "32-bit: " holds there only).
const KnownClass* FindKnownClass(const std::string& peer, const std::string& figure,
                                 const std::string& mnemonic, const std::string& difference, uint32_t mode);

}  // namespace vudu::diff
