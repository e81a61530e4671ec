// The one vocabulary of memory-operand sizes: the keyword a memory operand
// carries, and the PtrSizeCode that tells the formatter which operand is
// the memory one.
#pragma once

#include <cstdint>

namespace vudu {

// The size keyword written before a memory operand's brackets.
enum class MemorySize : uint8_t {
    None,    // no memory operand
    Byte,    // "byte ptr "
    Word,    // "word ptr "
    Dword,   // "dword ptr "
    Qword,   // "qword ptr "
    Blank,   // " ": areas without a size of their own (descriptor tables, x87 state)
    Tbyte,   // "tbyte ptr "
    Fword,   // "fword ptr "
    Dqword,  // "dqword ptr "
};
inline constexpr unsigned kMemorySizeCount = 9;

// PtrSizeCode: 0 when no operand is memory, the MemorySize when the first
// operand is, and the MemorySize plus this offset when the second one is.
inline constexpr uint8_t kSecondOperandOffset = 100;

constexpr uint8_t FirstIsMemory(MemorySize size) { return static_cast<uint8_t>(size); }
constexpr uint8_t SecondIsMemory(MemorySize size) {
    return size == MemorySize::None ? 0
                                    : static_cast<uint8_t>(static_cast<uint8_t>(size) + kSecondOperandOffset);
}

// The operand that a PtrSizeCode makes memory, and its keyword.
constexpr bool FirstOperandIsMemory(uint8_t code) { return code >= 1 && code < kMemorySizeCount; }
constexpr bool SecondOperandIsMemory(uint8_t code) {
    return code > kSecondOperandOffset && code < kSecondOperandOffset + kMemorySizeCount;
}

// Qword, Dword, Word or Byte for an operand size of 64, 32, 16 or 8 bits,
// looked up rather than compared, since sizes change from one instruction
// to the next.
inline constexpr MemorySize kMemorySizeByWidth[16] = {
    MemorySize::Word,  MemorySize::Byte, MemorySize::Word, MemorySize::Word,
    MemorySize::Dword, MemorySize::Word, MemorySize::Word, MemorySize::Word,
    MemorySize::Qword, MemorySize::Word, MemorySize::Word, MemorySize::Word,
    MemorySize::Word,  MemorySize::Word, MemorySize::Word, MemorySize::Word,
};
constexpr MemorySize MemorySizeOf(uint32_t operandSize) {
    return kMemorySizeByWidth[(operandSize >> 3) & 15];
}

}  // namespace vudu
