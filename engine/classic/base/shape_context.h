// What the shapes know of the instruction they decode, handed to them as a
// value. The entry builds it from the record alone, so that the common
// instructions are decoded in registers without touching the thread's
// context; the general path builds it from the context.
#pragma once

#include <cstdint>

#include "Disasm.h"

namespace vudu {

struct ShapeContext {
    InstructionRecord* Record;
    uint32_t OperandSize;
    // The REX byte's low four bits (W R X B), and kRexPresent when one stands.
    uint8_t Rex;
    // Column of GeneralRegisterNames for base and index registers: 2 under
    // 32-bit addressing, 3 under 64-bit. 16-bit addressing never gets here.
    uint8_t AddressColumn;
    bool Mode64;
    // The 64 prefix stands before the instruction: its memory operand says "fs:".
    bool SegmentFs;

    static constexpr uint8_t kRexPresent = 0x10;

    bool RexPresent() const { return Rex & kRexPresent; }
    uint32_t RexR() const { return (Rex >> 2) & 1; }
    uint32_t RexX() const { return (Rex >> 1) & 1; }
    uint32_t RexB() const { return Rex & 1; }

    // The address of the byte at end in the examined program: from
    // VirtualAddress, or from the caller's memory when that is 0.
    uint64_t AddressOf(const uint8_t* end) const {
        const uint64_t base =
            Record->VirtualAddress ? Record->VirtualAddress : reinterpret_cast<uintptr_t>(Record->CodePtr);
        return base + static_cast<uint64_t>(end - Record->CodePtr);
    }
};

// The shapes are written once for two views of the block, which they ask
// through Readable: every byte up to and including p may be read.

// The general path's view: any instruction, up to the block's end.
struct BoundedShapeContext : ShapeContext {
    uintptr_t BlockEnd;  // UINTPTR_MAX stands for "no limit"

    bool Readable(const uint8_t* p) const { return reinterpret_cast<uintptr_t>(p) < BlockEnd; }
};

// The entry's view: it takes an instruction only when at least this many
// bytes stand before the block's end, more than the longest instruction a
// shape decodes (four prefixes, REX, three opcode bytes, ModRM, SIB, a
// displacement and an immediate, with the byte after it that a guard may
// test). Every check then passes, and the compiler drops them all; the
// instructions near a block's end take the general path.
inline constexpr uint32_t kOpenShapeMargin = 32;

struct OpenShapeContext : ShapeContext {
    static constexpr bool Readable(const uint8_t*) { return true; }
};

// What a shape leaves: the byte after the instruction and the end of its
// text (on the zero byte). End null: a read would pass the block, or, with
// TextEnd set, the bytes are no instruction (the undefined-opcode outcome).
struct ShapeResult {
    const uint8_t* End;
    char* TextEnd;
};

inline ShapeResult NotDecoded(char* out) { return {nullptr, out}; }

}  // namespace vudu
