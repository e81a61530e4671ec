// Brings the texts of objdump (libopcodes, Intel syntax) and LLVM MC (Intel printer) to the modern
// decoder's spelling, so that NormaliseModernText then compares them with ours as it compares
// Zydis's. Every rule is in docs/modern-differential.md with an example; each maps a way of writing
// an operand, a mnemonic or a prefix onto ours and leaves what the instruction does alone. Where an
// oracle writes less than ours (objdump's broadcasts name no element count), the gap becomes a
// wildcard that TextsAgree matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vudu::diff {

// The instruction an oracle read: its bytes (Length of them), its address and the mode (64, or 0
// for 32-bit code). Some spellings depend on them: LLVM writes branch targets and RIP-relative
// addresses relative to the next instruction, and objdump and LLVM write a comparison's predicate
// into the mnemonic only for the opcodes that take one.
struct PeerInstruction {
    const uint8_t* Bytes = nullptr;
    size_t Length = 0;
    uint64_t Address = 0;
    uint32_t Mode = 64;
};

std::string ObjdumpInOurSpelling(std::string_view text, const PeerInstruction& insn);
std::string LlvmInOurSpelling(std::string_view text, const PeerInstruction& insn);

// Whether a word is one that objdump or LLVM writes for a prefix ("rex.wx", "data16", "ds", "lock"):
// a text of such words alone is a prefix read as an instruction of its own.
bool IsPeerPrefixWord(std::string_view word);

// A broadcast whose element count the oracle did not write ("{1to?}").
inline constexpr std::string_view kAnyBroadcast = "{1to?}";

// Whether an oracle's normalised text says what ours says: equal, or equal but for a wildcard
// broadcast count that stands for any count of ours.
bool TextsAgree(std::string_view theirs, std::string_view ours);

}  // namespace vudu::diff
