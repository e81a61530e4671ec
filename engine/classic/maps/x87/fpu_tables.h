// The x87 escapes D8 to DF as data: what each memory slot, each register
// half-row and each single-byte form of the eight escapes decodes to.
#pragma once

#include <cstdint>

#include "engine/classic/base/memory_size.h"

namespace vudu {

// One memory slot, selected by the ModRM reg field when mod is 0 to 2.
struct FpuMemorySlot {
    const char* Text;   // nullptr: the slot is undefined
    MemorySize Memory;  // keyword of the memory operand, always the only (second) operand
};

// How a register half-row hands over its operands; i is the ModRM byte's low three bits.
enum class FpuForm : uint8_t {
    Undefined,  // all eight bytes of the half-row are undefined
    St0Sti,     // st(0), st(i)
    StiSt0,     // st(i), st(0)
    Sti,        // st(i)
    Bytes,      // each byte is its own instruction without operands, or undefined
};

// One half-row of the register form (ModRM C0 to FF): eight consecutive bytes.
struct FpuHalfRow {
    const char* Text;  // nullptr for Undefined and Bytes
    FpuForm Form;
};

// Indexed by escape - D8, then by the reg field.
extern const FpuMemorySlot FpuMemorySlots[8][8];
// Indexed by escape - D8, then by (ModRM - C0) / 8.
extern const FpuHalfRow FpuHalfRows[8][8];

// Indexed by escape - D8, then by ModRM - C0: the text of a byte in a Bytes
// half-row, nullptr where that byte is undefined (or its half-row is not Bytes).
struct FpuSingleByteTable {
    const char* Text[8][64];
};
extern const FpuSingleByteTable FpuSingleBytes;

}  // namespace vudu
