// The recurring operand layouts. A handler writes its mnemonic and calls one;
// each leaves ReadPtr after the whole instruction.
#pragma once

#include <cstdint>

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
void DecodeRaxIz();

// PtrSizeCode of a memory operand at the current OperandSize: 4, 3 or 2 for
// 64, 32 or 16 bits; add 100 to make it the second operand's.
unsigned char PtrSizeCodeForOperandSize();

// Reads the little-endian immediate of 1, 2 or 4 bytes at ReadPtr + offset
// after guarding the byte that follows it. False when the guard failed.
bool ReadImmediate(uint32_t offset, uint32_t size, uint32_t* value);

}  // namespace vudu
