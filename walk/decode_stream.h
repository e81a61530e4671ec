// Steps through a caller's bytes one instruction after another, as `vudu decode` and the Python
// module's decode_all list them: an undefined opcode advances one byte, and the stream stops where
// the bytes end inside an instruction. Platform-free.
#ifndef VUDU_WALK_DECODE_STREAM_H
#define VUDU_WALK_DECODE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Disasm.h"
#include "walk/decode_at.h"

namespace vudu {

// Where decoded bytes lie when the caller does not say: a usual image's first code address.
inline uint64_t DefaultDecodeAddress(uint32_t mode) { return mode == 64 ? 0x140001000ull : 0x401000ull; }

struct DecodedInstruction {
    uint64_t Address = 0;
    std::span<const uint8_t> Bytes;  // the instruction's bytes; one byte for an undefined opcode
    int32_t Result = 0;              // the engine's result: the length, or VUDU_RESULT_NOT_DECODED
    // The instruction has a direct target (Record().BranchTarget), which may be address 0: the engine
    // says 0 for "none", so a target of 0 is told from none by decoding a second time elsewhere.
    bool HasTarget = false;
};

class DecodeStream {
  public:
    // The bytes must outlive the stream. mode is the engine's (64, or 0 for 32-bit code); 32-bit
    // addresses wrap at 32 bits.
    DecodeStream(std::span<const uint8_t> bytes, uint64_t address, uint32_t mode, InstructionSet isa);

    // Decodes the next instruction into out and Record(); false at the end of the bytes, or when they
    // end inside the instruction (Truncated() then tells, and Address() and Left() say where).
    bool Next(DecodedInstruction& out);

    const InstructionRecord& Record() const { return record_; }
    bool Truncated() const { return truncated_; }
    uint64_t Address() const;                                     // of the next instruction
    std::size_t Left() const { return bytes_.size() - offset_; }  // bytes from there on

  private:
    // The engine may look past an immediate or displacement before it knows the instruction is
    // complete, so near the end of the bytes it decodes a copy followed by zero bytes of the
    // stream's own, and an instruction is complete when its length fits the bytes given.
    static constexpr std::size_t Tail = 4096;
    static constexpr std::size_t Padding = 16;

    std::span<const uint8_t> bytes_;
    uint64_t address_;
    InstructionSet isa_;
    InstructionRecord record_{};
    std::size_t offset_ = 0;
    bool truncated_ = false;
    std::vector<uint8_t> tail_;
    std::size_t tailOffset_ = 0;
};

}  // namespace vudu

#endif
