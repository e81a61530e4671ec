#include "walk/decode_stream.h"

#include <algorithm>

namespace vudu {

DecodeStream::DecodeStream(std::span<const uint8_t> bytes, uint64_t address, uint32_t mode,
                           InstructionSet isa)
    : bytes_(bytes), address_(address), isa_(isa) {
    record_.Mode = mode;
}

uint64_t DecodeStream::Address() const {
    const uint64_t address = address_ + offset_;
    return record_.Mode == 64 ? address : address & 0xFFFFFFFFu;
}

bool DecodeStream::Next(DecodedInstruction& out) {
    if (truncated_ || offset_ >= bytes_.size()) return false;
    const std::size_t remaining = bytes_.size() - offset_;
    const uint8_t* at = bytes_.data() + offset_;
    auto room = static_cast<uint32_t>(std::min<std::size_t>(remaining, UINT32_MAX));
    if (remaining <= Tail) {
        if (tail_.empty() || tailOffset_ > offset_) {
            tailOffset_ = offset_;
            tail_.assign(at, bytes_.data() + bytes_.size());
            tail_.resize(tail_.size() + Padding, 0);
        }
        at = tail_.data() + (offset_ - tailOffset_);
        room = static_cast<uint32_t>(remaining + Padding);
    }
    const uint64_t address = Address();
    int32_t result = DecodeAt(record_, at, room, address, isa_);
    // The padding's zeros may make bytes cut short look undefined (a C5 at the end reads as VEX
    // before opcode 00): they are undefined only if the caller's bytes alone say so.
    if (result < 0 && room > remaining)
        result = DecodeAt(record_, bytes_.data() + offset_, static_cast<uint32_t>(remaining), address, isa_);
    if (result == VUDU_RESULT_OUT_OF_BLOCK || (result > 0 && static_cast<std::size_t>(result) > remaining)) {
        truncated_ = true;
        return false;
    }
    const std::size_t length = result < 0 ? 1 : static_cast<std::size_t>(result);
    bool hasTarget = record_.BranchTarget != 0;
    const bool branch = record_.BranchKind == VUDU_BRANCH_JUMP ||
                        record_.BranchKind == VUDU_BRANCH_CONDITIONAL ||
                        record_.BranchKind == VUDU_BRANCH_CALL;
    if (!hasTarget && branch && result > 0) {
        // A direct target moves with the instruction; an indirect branch has none wherever it lies.
        InstructionRecord elsewhere{};
        elsewhere.Mode = record_.Mode;
        uint64_t moved = record_.Mode == 64 ? address + 1 : (address + 1) & 0xFFFFFFFFu;
        if (moved == 0) moved = 1;
        DecodeAt(elsewhere, at, room, moved, isa_);
        hasTarget = elsewhere.BranchTarget != 0;
    }
    out = DecodedInstruction{address, bytes_.subspan(offset_, length), result, hasTarget};
    offset_ += length;
    return true;
}

}  // namespace vudu
