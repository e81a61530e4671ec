// The recurring operand layouts. A handler writes its mnemonic and calls one;
// each leaves ReadPtr after the whole instruction.
#pragma once

#include <cstdint>

#include "engine/classic/base/decoder_state.h"

namespace vudu {

void DecodeEbGb();
void DecodeGbEb();
void DecodeEvGv();
void DecodeGvEv();
void DecodeGvEw();
void DecodeEvIz();
void DecodeEG();  // PtrSizeCode as the handler set it
void DecodeGE();  // PtrSizeCode as the handler set it
void DecodeAlIb();

// The size keyword of a memory operand at the current OperandSize.
MemorySize OperandSizeMemory();

// Hands the r/m operand over as the only one: in the second place, so that
// no ", " is written before it.
inline void RmAsOnlyOperand() {
    State.Arg2Text = State.Arg1Text;
    State.Arg1Text = nullptr;
}

// Reads the little-endian immediate of 1, 2 or 4 bytes at ReadPtr + offset
// after guarding the byte that follows it. False when the guard failed.
bool ReadImmediate(uint32_t offset, uint32_t size, uint32_t* value);

}  // namespace vudu
